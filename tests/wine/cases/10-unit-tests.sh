# The whole unit test program, built for Windows.
set -e
wine_run "$WINE_UNIT_TESTS" --gtest_brief=1
# Again under a Korean locale, whose ANSI code page (949) is not UTF-8 in a program without our
# manifest: the OS's error texts must still come out as UTF-8.
env LC_ALL=ko_KR.UTF-8 "$WINE" "$WINE_UNIT_TESTS" --gtest_brief=1 --gtest_filter='OsError.*'
