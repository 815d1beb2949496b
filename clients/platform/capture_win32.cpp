#include "platform/capture.h"

#include <windows.h>

#include <atomic>
#include <memory>
#include <utility>

#include "platform/win32_handle.h"
#include "platform/win32_text.h"

namespace kestova::platform {
namespace {

using win32::Handle;
using win32::inheritable;
using Clock = std::chrono::steady_clock;

// Anonymous pipes can't be read with a time-out, so the read end is a named pipe opened for
// overlapped reads; the write end is the child's and the only inheritable one.
struct Pipe {
  Handle read_end;
  Handle write_end;
};

std::optional<Pipe> make_pipe() {
  static std::atomic<unsigned> counter{0};
  const std::wstring name = L"\\\\.\\pipe\\kestova-capture-" +
                            std::to_wstring(GetCurrentProcessId()) + L"-" +
                            std::to_wstring(counter++) + L"-" + std::to_wstring(GetTickCount64());
  Pipe pipe;
  pipe.read_end = Handle(CreateNamedPipeW(
      name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, 65536, 0, nullptr));
  if (!pipe.read_end) return std::nullopt;
  SECURITY_ATTRIBUTES attributes = inheritable();
  pipe.write_end = Handle(CreateFileW(name.c_str(), GENERIC_WRITE, 0, &attributes, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!pipe.write_end) return std::nullopt;
  return pipe;
}

// One overlapped read at a time on a pipe's read end; the buffer stays put while it is pending.
class Reader {
 public:
  Reader(HANDLE pipe, std::string* sink) : pipe_(pipe), sink_(sink) {
    event_ = Handle(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    overlapped_.hEvent = event_.get();
    open_ = static_cast<bool>(event_) && start();
  }
  ~Reader() {
    if (pending_) {
      CancelIoEx(pipe_, &overlapped_);
      DWORD ignored = 0;
      GetOverlappedResult(pipe_, &overlapped_, &ignored, TRUE);
    }
  }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  bool open() const { return open_; }
  HANDLE event() const { return event_.get(); }

  // Takes the finished read's bytes and starts the next read.
  void on_signal() {
    DWORD n = 0;
    pending_ = false;
    if (!GetOverlappedResult(pipe_, &overlapped_, &n, FALSE)) {
      open_ = false;  // ERROR_BROKEN_PIPE: every writer has closed
      return;
    }
    if (sink_ != nullptr) sink_->append(buffer_, n);
    open_ = start();
  }

 private:
  bool start() {
    ResetEvent(event_.get());
    if (ReadFile(pipe_, buffer_, sizeof buffer_, nullptr, &overlapped_) ||
        GetLastError() == ERROR_IO_PENDING) {
      pending_ = true;  // the event is set on completion either way
      return true;
    }
    return false;
  }

  HANDLE pipe_;
  std::string* sink_;
  Handle event_;
  OVERLAPPED overlapped_{};
  char buffer_[8192];
  bool pending_ = false;
  bool open_ = false;
};

struct Child {
  Handle process;
  Handle thread;
};

std::optional<Child> start(const std::vector<std::string>& argv, HANDLE input, HANDLE out,
                           HANDLE err) {
  const std::optional<PROCESS_INFORMATION> info =
      win32::start_process(argv, input, out, err, CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT);
  if (!info) return std::nullopt;
  return Child{Handle(info->hProcess), Handle(info->hThread)};
}

DWORD millis_until(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<DWORD>(left) : 0;
}

}  // namespace

std::optional<std::string> run_captured(const std::vector<std::string>& argv,
                                        std::chrono::milliseconds limit) {
  if (argv.empty()) return std::nullopt;
  const auto deadline = Clock::now() + limit;
  std::optional<Pipe> out = make_pipe();
  std::optional<Pipe> err = make_pipe();
  Handle input = win32::open_inheritable_null();
  if (!out || !err || !input) return std::nullopt;
  const std::optional<Child> child =
      start(argv, input.get(), out->write_end.get(), err->write_end.get());
  if (!child) return std::nullopt;
  // Our copies of the write ends go now, so the reads end when the child's do.
  out->write_end.reset();
  err->write_end.reset();
  input.reset();

  std::string captured;
  Reader readers[2] = {{out->read_end.get(), &captured}, {err->read_end.get(), nullptr}};
  bool running = true;
  for (;;) {
    HANDLE waits[3];
    Reader* owners[3] = {};
    DWORD count = 0;
    for (Reader& reader : readers) {
      if (reader.open()) {
        owners[count] = &reader;
        waits[count++] = reader.event();
      }
    }
    if (running) waits[count++] = child->process.get();
    if (count == 0) break;
    const DWORD signalled = WaitForMultipleObjects(count, waits, FALSE, millis_until(deadline));
    if (signalled >= WAIT_OBJECT_0 + count) break;  // time-out or failure
    Reader* reader = owners[signalled - WAIT_OBJECT_0];
    if (reader != nullptr) {
      reader->on_signal();
    } else {
      running = false;
    }
  }
  if (running && WaitForSingleObject(child->process.get(), 0) != WAIT_OBJECT_0) {
    TerminateProcess(child->process.get(), 1);
    WaitForSingleObject(child->process.get(), 1000);
    return std::nullopt;
  }
  return captured;
}

}  // namespace kestova::platform
