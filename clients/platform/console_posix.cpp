#include "platform/console.h"

#include <unistd.h>

#include "platform/posix_fd.h"

namespace kestova::platform {

// A console that refuses the text has nowhere to report it: what could not be written is lost.
void write_stdout(std::string_view text) {
  posix::write_all(STDOUT_FILENO, text);
}
void write_stderr(std::string_view text) {
  posix::write_all(STDERR_FILENO, text);
}

}  // namespace kestova::platform
