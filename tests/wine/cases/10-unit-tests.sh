# The whole unit test program, built for Windows.
set -e
wine_run "$WINE_UNIT_TESTS" --gtest_brief=1
