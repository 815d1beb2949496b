#include "platform/session_mark.h"

namespace kestova::platform {

// No installer on POSIX systems looks for a running launcher.
void hold_session_mark(const std::string&) {}

}  // namespace kestova::platform
