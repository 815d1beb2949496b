// How console text reaches a standard stream where a program may start without standard handles
// (a GUI program run from a console): through the stream's own handle when it has one, else
// through the console of the program that started it. Text for a console goes as UTF-16, text for
// a redirected file or pipe as UTF-8 bytes. The OS calls are substitutes, so that the choice is
// tested without a console; console_win32.cpp supplies the real ones.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

namespace kestova::platform {

enum class StandardStream { output, error };

class ConsoleWriter {
 public:
  using Handle = void*;
  struct Calls {
    /// The stream's own handle; null when it has none or the one it has can't be used.
    std::function<Handle(StandardStream)> standard_handle;
    /// A handle to the parent's console, attached to and opened for reading and writing; null when
    /// there is none.
    std::function<Handle()> open_parent_console;
    /// True when the handle is a console rather than a file, a pipe or a device.
    std::function<bool(Handle)> is_console;
    /// Writes UTF-8 text to a console, converted to UTF-16.
    std::function<void(Handle, std::string_view)> write_console;
    /// Writes the bytes as they are.
    std::function<void(Handle, std::string_view)> write_bytes;
  };

  explicit ConsoleWriter(Calls calls);

  /// Writes UTF-8 text to the stream. Best effort; safe to call from any thread.
  void write(StandardStream stream, std::string_view text);

 private:
  enum class Way { console, bytes, none };
  struct Target {
    Way way = Way::none;
    Handle handle = nullptr;
  };

  Target target(StandardStream stream);
  Target parent_console();

  const Calls calls_;
  std::mutex lock_;
  // Each decided once: the handles stay valid for the life of the process, and the parent's
  // console is opened once for both streams.
  std::optional<Target> streams_[2];
  std::optional<Target> parent_console_;
};

}  // namespace kestova::platform
