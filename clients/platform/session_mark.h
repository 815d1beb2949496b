// A named mark that other programs can see while this process runs, such as an installer that must
// not replace or remove the files of a running program.
// One implementation per OS: session_mark_posix.cpp and session_mark_win32.cpp.
#pragma once

#include <string>

namespace kestova::platform {

/// Holds the mark `name` (on Windows a named mutex in the session's Local\ namespace and one in the
/// Global\ namespace that every session sees; nothing elsewhere) until the process ends. Never
/// owned and never waited for, so a second process that holds the same mark is neither refused nor
/// delayed. Best effort: the first call of a process counts, and a mark that can't be made costs
/// nothing but the mark.
void hold_session_mark(const std::string& name);

}  // namespace kestova::platform
