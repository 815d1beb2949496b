#include "platform/progress_window.h"

#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/win32_text.h"

namespace kestova::platform {

struct ProgressWindow::State {
  State() : gone(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~State() {
    if (gone) CloseHandle(gone);
  }

  std::mutex mutex;
  std::condition_variable changed;  // `closing` was set
  bool closing = false;             // the owner is done with the window
  HWND window = nullptr;            // while the window exists
  HANDLE gone;                      // set once the window that existed is destroyed
  std::wstring title;
  std::chrono::milliseconds delay{};
  ProgressSource source;
};

namespace {

using namespace std::chrono_literals;
using win32::widen;

constexpr UINT_PTR POLL_TIMER = 1;
constexpr UINT POLL_MS = 100;
constexpr UINT TAKE_DOWN = WM_APP + 1;
constexpr auto CLOSE_WAIT = 200ms;
constexpr ULONGLONG VISIBILITY_POLL_MS = 5;
constexpr wchar_t CLASS_NAME[] = L"KestovaPlatformProgress";
constexpr int PROGRAM_ICON = 1;  // the first icon resource of the program
constexpr int BAR_RANGE = 1000;

// The layout at 96 DPI; scaled to the monitor's DPI.
constexpr int CLIENT_WIDTH = 420;
constexpr int MARGIN = 20;
constexpr int GAP = 10;
constexpr int HEADLINE_LINES = 2;
constexpr int BAR_HEIGHT = 16;

// Per-monitor DPI calls of Windows 10 1607 and later, looked up so that an older system still
// starts the program (with the system DPI).
struct DpiCalls {
  UINT(WINAPI* dpi_for_window)(HWND) = nullptr;
  BOOL(WINAPI* system_parameters_for_dpi)(UINT, UINT, PVOID, UINT, UINT) = nullptr;
  BOOL(WINAPI* adjust_rect_for_dpi)(LPRECT, DWORD, BOOL, DWORD, UINT) = nullptr;

  DpiCalls() {
    if (const HMODULE user32 = GetModuleHandleW(L"user32.dll")) {
      dpi_for_window = reinterpret_cast<decltype(dpi_for_window)>(
          reinterpret_cast<void*>(GetProcAddress(user32, "GetDpiForWindow")));
      system_parameters_for_dpi = reinterpret_cast<decltype(system_parameters_for_dpi)>(
          reinterpret_cast<void*>(GetProcAddress(user32, "SystemParametersInfoForDpi")));
      adjust_rect_for_dpi = reinterpret_cast<decltype(adjust_rect_for_dpi)>(
          reinterpret_cast<void*>(GetProcAddress(user32, "AdjustWindowRectExForDpi")));
    }
  }
};

// The common controls of the manifest's version 6, loaded by the window's thread only: a start
// that shows no window never pays for them.
bool load_common_controls() {
  const HMODULE comctl = LoadLibraryW(L"comctl32.dll");
  if (!comctl) return false;
  using Init = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
  const auto init = reinterpret_cast<Init>(
      reinterpret_cast<void*>(GetProcAddress(comctl, "InitCommonControlsEx")));
  const INITCOMMONCONTROLSEX classes{sizeof(INITCOMMONCONTROLSEX), ICC_PROGRESS_CLASS};
  return init && init(&classes);
}

class Window {
 public:
  explicit Window(ProgressWindow::State& state) : state_(state) {}
  ~Window() {
    if (font_) DeleteObject(font_);
  }

  // Made hidden, on the monitor that holds the mouse pointer; false when the system gives none.
  bool create() {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW type{};
    type.cbSize = sizeof type;
    type.lpfnWndProc = &Window::procedure;
    type.hInstance = instance;
    type.hCursor = LoadCursorW(nullptr, IDC_APPSTARTING);
    type.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    type.lpszClassName = CLASS_NAME;
    type.hIcon = static_cast<HICON>(
        LoadImageW(instance, MAKEINTRESOURCEW(PROGRAM_ICON), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
    type.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(PROGRAM_ICON),
                                                 IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                                 GetSystemMetrics(SM_CYSMICON), 0));
    if (!RegisterClassExW(&type) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
    POINT pointer{};
    GetCursorPos(&pointer);
    // Made at the pointer, the window takes that monitor's DPI before it is laid out.
    window_ = CreateWindowExW(WS_EX_APPWINDOW, CLASS_NAME, state_.title.c_str(), STYLE, pointer.x,
                              pointer.y, CLIENT_WIDTH, 100, nullptr, nullptr, instance, this);
    if (!window_) return false;
    headline_ = child(L"STATIC", SS_LEFT | SS_NOPREFIX);
    detail_ = child(L"STATIC", SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS);
    if (load_common_controls()) bar_ = child(PROGRESS_CLASSW, 0);
    if (bar_) SendMessageW(bar_, PBM_SETRANGE32, 0, BAR_RANGE);
    update();
    lay_out(dpi(), nullptr);
    return true;
  }

  HWND handle() const { return window_; }

 private:
  static constexpr DWORD STYLE = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;

  HWND child(const wchar_t* type, DWORD style) {
    return CreateWindowExW(0, type, L"", WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, window_,
                           nullptr, GetModuleHandleW(nullptr), nullptr);
  }

  UINT dpi() const {
    if (dpi_calls_.dpi_for_window) return dpi_calls_.dpi_for_window(window_);
    const HDC screen = GetDC(nullptr);
    const UINT system = static_cast<UINT>(GetDeviceCaps(screen, LOGPIXELSY));
    ReleaseDC(nullptr, screen);
    return system;
  }

  // The system's message font at `dpi` (Malgun Gothic on Korean Windows).
  void take_font(UINT dpi) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    const bool got =
        dpi_calls_.system_parameters_for_dpi
            ? dpi_calls_.system_parameters_for_dpi(SPI_GETNONCLIENTMETRICS, sizeof metrics,
                                                   &metrics, 0, dpi)
            : SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    if (!got) return;
    const HFONT font = CreateFontIndirectW(&metrics.lfMessageFont);
    if (!font) return;
    if (font_) DeleteObject(font_);
    font_ = font;
    font_height_ = metrics.lfMessageFont.lfHeight < 0 ? -metrics.lfMessageFont.lfHeight
                                                      : metrics.lfMessageFont.lfHeight;
    for (const HWND text : {headline_, detail_}) {
      SendMessageW(text, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
    }
  }

  // Sizes and places everything for `dpi`: centred on the window's monitor, or at `suggested`
  // (the system's rectangle when the window moved to a monitor of another DPI).
  void lay_out(UINT dpi, const RECT* suggested) {
    take_font(dpi);
    const auto scaled = [dpi](int value) { return MulDiv(value, static_cast<int>(dpi), 96); };
    const int line = font_height_ > 0 ? font_height_ * 3 / 2 : scaled(20);
    const int width = scaled(CLIENT_WIDTH);
    const int inner = width - 2 * scaled(MARGIN);
    int y = scaled(MARGIN);
    MoveWindow(headline_, scaled(MARGIN), y, inner, line * HEADLINE_LINES, TRUE);
    y += line * HEADLINE_LINES + scaled(GAP);
    MoveWindow(detail_, scaled(MARGIN), y, inner, line, TRUE);
    y += line + scaled(GAP);
    if (bar_) {
      MoveWindow(bar_, scaled(MARGIN), y, inner, scaled(BAR_HEIGHT), TRUE);
      y += scaled(BAR_HEIGHT);
    }
    RECT frame{0, 0, width, y + scaled(MARGIN)};
    if (dpi_calls_.adjust_rect_for_dpi) {
      dpi_calls_.adjust_rect_for_dpi(&frame, STYLE, FALSE, WS_EX_APPWINDOW, dpi);
    } else {
      AdjustWindowRectEx(&frame, STYLE, FALSE, WS_EX_APPWINDOW);
    }
    const int outer_width = frame.right - frame.left;
    const int outer_height = frame.bottom - frame.top;
    int x = 0;
    int top = 0;
    if (suggested) {
      x = suggested->left;
      top = suggested->top;
    } else {
      MONITORINFO monitor{};
      monitor.cbSize = sizeof monitor;
      GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &monitor);
      const RECT& area = monitor.rcWork;
      x = area.left + (area.right - area.left - outer_width) / 2;
      top = area.top + (area.bottom - area.top - outer_height) / 2;
    }
    SetWindowPos(window_, nullptr, x, top, outer_width, outer_height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }

  // The texts are real window text, as a screen reader reads them; unchanged ones are left alone.
  void update() {
    const ProgressContent content = state_.source ? state_.source() : ProgressContent{};
    if (content == shown_ && !first_) return;
    if (first_ || content.headline != shown_.headline) {
      SetWindowTextW(headline_, widen(content.headline).c_str());
    }
    if (first_ || content.detail != shown_.detail) {
      SetWindowTextW(detail_, widen(content.detail).c_str());
    }
    if (bar_) show_bar(content);
    shown_ = content;
    first_ = false;
  }

  // A figure when one is known, else the bar runs on its own (a marquee).
  void show_bar(const ProgressContent& content) {
    const bool known = content.total > 0;
    if (known == marquee_ || first_) {
      LONG_PTR style = GetWindowLongPtrW(bar_, GWL_STYLE);
      style = known ? (style & ~static_cast<LONG_PTR>(PBS_MARQUEE)) : (style | PBS_MARQUEE);
      SetWindowLongPtrW(bar_, GWL_STYLE, style);
      SendMessageW(bar_, PBM_SETMARQUEE, known ? FALSE : TRUE, 0);
      marquee_ = !known;
    }
    if (known) {
      const long long position = static_cast<long long>(content.done) * BAR_RANGE / content.total;
      SendMessageW(bar_, PBM_SETPOS, static_cast<WPARAM>(position), 0);
    }
  }

  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
      case WM_TIMER:
        if (wparam == POLL_TIMER) update();
        return 0;
      case WM_CTLCOLORSTATIC:  // the texts on the window's own background, not a dialog's grey
        SetBkColor(reinterpret_cast<HDC>(wparam), GetSysColor(COLOR_WINDOW));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
      case WM_DPICHANGED:
        lay_out(HIWORD(wparam), reinterpret_cast<const RECT*>(lparam));
        return 0;
      case WM_CLOSE:  // the user's X or Alt+F4: the window goes, the work goes on
      case TAKE_DOWN:
        DestroyWindow(window_);
        return 0;
      case WM_DESTROY:
        KillTimer(window_, POLL_TIMER);
        PostQuitMessage(0);
        return 0;
      default:
        return DefWindowProcW(window_, message, wparam, lparam);
    }
  }

  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
      auto* self = static_cast<Window*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
      self->window_ = window;
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<Window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    return self ? self->handle(message, wparam, lparam)
                : DefWindowProcW(window, message, wparam, lparam);
  }

  ProgressWindow::State& state_;
  const DpiCalls dpi_calls_;
  HWND window_ = nullptr;
  HWND headline_ = nullptr;
  HWND detail_ = nullptr;
  HWND bar_ = nullptr;
  HFONT font_ = nullptr;
  int font_height_ = 0;
  ProgressContent shown_;
  bool first_ = true;
  bool marquee_ = false;
};

// How long ago the process was started (its start is what the user saw as the start), or 0.
std::chrono::milliseconds since_process_start() {
  FILETIME created{}, ended{}, kernel{}, user{}, now{};
  if (!GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user)) return {};
  GetSystemTimeAsFileTime(&now);
  const auto ticks = [](const FILETIME& time) {
    return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  };
  if (ticks(now) < ticks(created)) return {};
  return std::chrono::milliseconds((ticks(now) - ticks(created)) / 10000);
}

// The window's thread: waits out the delay, makes and shows the window unless the owner is done
// by then, and runs its message loop until it is destroyed.
void run_window(const std::shared_ptr<ProgressWindow::State>& state) {
  {
    std::unique_lock lock(state->mutex);
    const auto left = std::max(state->delay - since_process_start(), std::chrono::milliseconds(0));
    if (state->changed.wait_for(lock, left, [&] { return state->closing; })) return;
  }
  // Made outside the lock: without a desktop this may take a second to fail, and the owner's
  // close does not wait for it.
  Window window(*state);
  if (!window.create()) return;
  {
    const std::lock_guard lock(state->mutex);
    if (state->closing) {
      DestroyWindow(window.handle());
      return;
    }
    state->window = window.handle();
  }
  SetTimer(window.handle(), POLL_TIMER, POLL_MS, nullptr);
  ShowWindow(window.handle(), SW_SHOWNORMAL);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  const std::lock_guard lock(state->mutex);
  state->window = nullptr;
  if (state->gone) SetEvent(state->gone);
}

}  // namespace

ProgressWindow::ProgressWindow(const std::string& title, std::chrono::milliseconds delay,
                               ProgressSource source)
    : state_(std::make_shared<State>()) {
  state_->title = widen(title);
  state_->delay = delay;
  state_->source = std::move(source);
  try {
    // Detached: a thread still trying to make a window never holds up the end of the run.
    std::thread(run_window, state_).detach();
  } catch (const std::system_error&) {
    state_.reset();  // no thread to be had: no window, and the start goes on
  }
}

ProgressWindow::~ProgressWindow() {
  close();
}

void ProgressWindow::close() {
  // The first call does it all; the thread keeps what it shares with it.
  const std::shared_ptr<State> state = std::exchange(state_, nullptr);
  if (!state) return;
  HWND window = nullptr;
  {
    const std::lock_guard lock(state->mutex);
    state->closing = true;
    window = state->window;
  }
  state->changed.notify_all();
  if (!window || !state->gone) return;
  // Our window may hold the foreground: what the run opens next may take it.
  AllowSetForegroundWindow(ASFW_ANY);
  PostMessageW(window, TAKE_DOWN, 0, 0);
  // Waited for until the window is no longer shown, not until it is destroyed: its destruction may
  // come much later (under Wine without a window manager the window is hidden at once and gone two
  // seconds later). Whether the system shows it is its WS_VISIBLE style, which IsWindowVisible
  // reads from any thread: the taking down clears it as it takes the window off the screen. It
  // is looked at every few milliseconds; the end of the window's thread wakes the wait at once.
  // Messages sent to this thread are let through while it waits: should taking down the active
  // window send one here, the two threads would otherwise wait on each other until the bound.
  const ULONGLONG end = GetTickCount64() + CLOSE_WAIT.count();
  for (ULONGLONG now = GetTickCount64(); IsWindowVisible(window) && now < end;
       now = GetTickCount64()) {
    const DWORD pause = static_cast<DWORD>(std::min<ULONGLONG>(end - now, VISIBILITY_POLL_MS));
    const DWORD woke = MsgWaitForMultipleObjectsEx(1, &state->gone, pause, QS_SENDMESSAGE, 0);
    if (woke == WAIT_TIMEOUT) continue;
    if (woke != WAIT_OBJECT_0 + 1) return;
    MSG sent;
    PeekMessageW(&sent, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
}

}  // namespace kestova::platform
