#include "platform/progress_window.h"

#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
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
constexpr int MARGIN = 20;
constexpr int GAP = 10;
constexpr int BAR_HEIGHT = 16;
constexpr int MIN_COLUMN = 380;  // the texts' width with the system's usual message font
// A larger message font widens the texts' column to about this many of its ems, up to this share
// of the monitor's work area; then the texts take more lines.
constexpr int COLUMN_EMS = 32;
constexpr int WORK_AREA_PERCENT = 75;
constexpr int SMALLEST_COLUMN_EMS = 8;  // however small the screen
// How a static control of ours draws its text, so that measuring it gives what it draws.
constexpr UINT TEXT_FORMAT = DT_LEFT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX;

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
                              pointer.y, MIN_COLUMN, 100, nullptr, nullptr, instance, this);
    if (!window_) return false;
    // Both texts wrap: nothing of them is ever cut.
    headline_ = child(L"STATIC", SS_LEFT | SS_NOPREFIX);
    detail_ = child(L"STATIC", SS_LEFT | SS_NOPREFIX);
    if (load_common_controls()) bar_ = child(PROGRESS_CLASSW, 0);
    if (bar_) SendMessageW(bar_, PBM_SETRANGE32, 0, BAR_RANGE);
    take_font(dpi());
    update();
    lay_out(work_area(nullptr));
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

  int scaled(int value) const { return MulDiv(value, static_cast<int>(dpi_), 96); }

  // The system's message font at `dpi` (Malgun Gothic on Korean Windows), as the user sized it;
  // false when it is the one in use already or none can be had.
  bool take_font(UINT dpi) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    const bool got =
        dpi_calls_.system_parameters_for_dpi
            ? dpi_calls_.system_parameters_for_dpi(SPI_GETNONCLIENTMETRICS, sizeof metrics,
                                                   &metrics, 0, dpi)
            : SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    dpi_ = dpi;
    if (!got ||
        (font_ && std::memcmp(&metrics.lfMessageFont, &font_spec_, sizeof font_spec_) == 0)) {
      return false;
    }
    const HFONT font = CreateFontIndirectW(&metrics.lfMessageFont);
    if (!font) return false;
    for (const HWND text : {headline_, detail_}) {
      SendMessageW(text, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }
    if (font_) DeleteObject(font_);  // no control holds it any more
    font_ = font;
    font_spec_ = metrics.lfMessageFont;
    return true;
  }

  // The texts' column: wider for a larger font, within a share of the monitor's work area.
  int column_width(HDC dc, const RECT& area) const {
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    const int em = metrics.tmHeight - metrics.tmInternalLeading;
    const int wanted = std::max(scaled(MIN_COLUMN), COLUMN_EMS * em);
    const int limit =
        static_cast<int>(area.right - area.left) * WORK_AREA_PERCENT / 100 - 2 * scaled(MARGIN);
    return std::min(wanted, std::max(limit, SMALLEST_COLUMN_EMS * em));
  }

  // The box that `text` fills when drawn in `width`; an empty text keeps its one line.
  struct Box {
    int width, height;
  };
  static Box text_box(HDC dc, const std::string& text, int width) {
    const std::wstring wide = text.empty() ? L" " : widen(text);
    RECT box{0, 0, width, 0};
    DrawTextW(dc, wide.c_str(), -1, &box, DT_CALCRECT | TEXT_FORMAT);
    return {static_cast<int>(box.right - box.left), static_cast<int>(box.bottom - box.top)};
  }

  // Gives each text the lines it needs in the font in use. `fresh` measures anew (a new font or
  // DPI); otherwise the texts only ever grow while the window shows, so that a count that changes
  // ten times a second never makes it jump. True when something changed.
  bool fit(bool fresh) {
    const HDC dc = GetDC(window_);
    if (!dc) return false;
    const HGDIOBJ before = SelectObject(dc, font_ ? font_ : GetStockObject(DEFAULT_GUI_FONT));
    const RECT area = work_area(nullptr);
    int column = fresh ? column_width(dc, area) : column_;
    Box headline = text_box(dc, shown_.headline, column);
    Box detail = text_box(dc, shown_.detail, column);
    // A word wider than the column (a large font on a small screen) widens it, within the area.
    const int widest = std::min(std::max({column, headline.width, detail.width}),
                                static_cast<int>(area.right - area.left) - 2 * scaled(MARGIN));
    if (widest > column) {
      column = widest;
      headline = text_box(dc, shown_.headline, column);
      detail = text_box(dc, shown_.detail, column);
    }
    SelectObject(dc, before);
    ReleaseDC(window_, dc);
    const int headline_height =
        fresh ? headline.height : std::max(headline_height_, headline.height);
    const int detail_height = fresh ? detail.height : std::max(detail_height_, detail.height);
    const bool changed =
        column != column_ || headline_height != headline_height_ || detail_height != detail_height_;
    column_ = column;
    headline_height_ = headline_height;
    detail_height_ = detail_height;
    return changed;
  }

  // The work area of the monitor that holds `at`, or the window.
  RECT work_area(const RECT* at) const {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    const HMONITOR which = at ? MonitorFromRect(at, MONITOR_DEFAULTTONEAREST)
                              : MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST);
    if (!GetMonitorInfoW(which, &monitor)) return RECT{0, 0, 1024, 768};
    return monitor.rcWork;
  }

  RECT window_rect() const {
    RECT rect{};
    GetWindowRect(window_, &rect);
    return rect;
  }

  // Sizes and places everything, the window centred on `around` (the work area, where the window
  // was, or the system's rectangle when it moved to a monitor of another DPI) and kept inside the
  // work area.
  void place(const RECT& around) {
    const int left = scaled(MARGIN);
    int y = scaled(MARGIN);
    MoveWindow(headline_, left, y, column_, headline_height_, TRUE);
    y += headline_height_ + scaled(GAP);
    MoveWindow(detail_, left, y, column_, detail_height_, TRUE);
    y += detail_height_ + scaled(GAP);
    if (bar_) {
      MoveWindow(bar_, left, y, column_, scaled(BAR_HEIGHT), TRUE);
      y += scaled(BAR_HEIGHT);
    }
    RECT frame{0, 0, column_ + 2 * left, y + scaled(MARGIN)};
    if (dpi_calls_.adjust_rect_for_dpi) {
      dpi_calls_.adjust_rect_for_dpi(&frame, STYLE, FALSE, WS_EX_APPWINDOW, dpi_);
    } else {
      AdjustWindowRectEx(&frame, STYLE, FALSE, WS_EX_APPWINDOW);
    }
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    const RECT area = work_area(&around);
    const auto centred = [](LONG from, LONG to, int size, LONG low, LONG high) {
      return std::max<int>(low, std::min<int>((from + to - size) / 2, high - size));
    };
    const int x = centred(around.left, around.right, width, area.left, area.right);
    const int top = centred(around.top, around.bottom, height, area.top, area.bottom);
    SetWindowPos(window_, nullptr, x, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  }

  // Measured anew for the font in use and placed around `around`.
  void lay_out(const RECT& around) {
    fit(true);
    place(around);
  }

  // After a change of the system's colours, fonts or theme: everything is drawn again.
  void repaint() {
    RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  }

  // The texts are real window text, as a screen reader reads them; unchanged ones are left alone.
  void update() {
    const ProgressContent content = state_.source ? state_.source() : ProgressContent{};
    if (content == shown_ && !first_) return;
    const bool texts_changed =
        first_ || content.headline != shown_.headline || content.detail != shown_.detail;
    if (first_ || content.headline != shown_.headline) {
      SetWindowTextW(headline_, widen(content.headline).c_str());
    }
    if (first_ || content.detail != shown_.detail) {
      SetWindowTextW(detail_, widen(content.detail).c_str());
    }
    if (bar_) show_bar(content);
    shown_ = content;
    first_ = false;
    if (texts_changed && column_ > 0 && fit(false)) place(window_rect());  // laid out already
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
      case WM_CTLCOLORSTATIC: {  // the texts in the system's window colours, high contrast's too
        const HDC dc = reinterpret_cast<HDC>(wparam);
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        SetBkColor(dc, GetSysColor(COLOR_WINDOW));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
      }
      case WM_SYSCOLORCHANGE:  // a common control keeps the colours it took until it is told
        if (bar_) SendMessageW(bar_, WM_SYSCOLORCHANGE, wparam, lparam);
        repaint();
        return 0;
      case WM_SETTINGCHANGE:  // the message font may have changed, or high contrast come or gone
      case WM_THEMECHANGED:
        if (take_font(dpi_)) lay_out(window_rect());
        repaint();
        return 0;
      case WM_DPICHANGED:
        take_font(HIWORD(wparam));
        lay_out(*reinterpret_cast<const RECT*>(lparam));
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
  LOGFONTW font_spec_{};  // what font_ was made from
  UINT dpi_ = 96;
  int column_ = 0;           // the texts' width
  int headline_height_ = 0;  // what the texts need in the font in use
  int detail_height_ = 0;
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
