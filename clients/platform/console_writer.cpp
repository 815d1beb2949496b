/*
 * Sends each text to a target that is chosen on a stream's first non-empty write and reused from
 * then on. The lock taken in write covers both the cached choices and the output itself, so target
 * and parent_console must be called with it held.
 */
#include "platform/console_writer.h"

#include <utility>

namespace kestova::platform {

ConsoleWriter::ConsoleWriter(Calls calls) : calls_(std::move(calls)) {}

void ConsoleWriter::write(StandardStream stream, std::string_view text) {
  // Returns before a target is chosen, so empty text never opens the parent's console.
  if (text.empty()) return;
  const std::lock_guard hold(lock_);
  const Target to = target(stream);
  if (to.way == Way::console) calls_.write_console(to.handle, text);
  if (to.way == Way::bytes) calls_.write_bytes(to.handle, text);
}

ConsoleWriter::Target ConsoleWriter::target(StandardStream stream) {
  std::optional<Target>& decided = streams_[stream == StandardStream::output ? 0 : 1];
  if (!decided) {
    const Handle own = calls_.standard_handle(stream);
    if (own == nullptr) {
      decided = parent_console();
    } else {
      decided = Target{calls_.is_console(own) ? Way::console : Way::bytes, own};
    }
  }
  return *decided;
}

ConsoleWriter::Target ConsoleWriter::parent_console() {
  if (!parent_console_) {
    const Handle console = calls_.open_parent_console();
    // A null console is cached as Way::none, so a failed open is not repeated and later text is
    // dropped.
    parent_console_ = Target{console != nullptr ? Way::console : Way::none, console};
  }
  return *parent_console_;
}

}  // namespace kestova::platform
