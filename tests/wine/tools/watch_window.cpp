// Watches the Wine desktop for the launcher's own window, as a screen reader would read it: every
// 25 ms it looks for a visible top-level window of kestova.exe and writes a line whenever what it
// sees changes: the time (Unix milliseconds), whether RECORD exists (our stand-in for Edge or the
// browser has started), the window's title and rectangle, where its static controls are on the
// screen and the height that each one's text needs in the system's message font at the window's
// DPI (measured here as a static control draws it, with one line's height), the system's window
// and text colours, the texts and the progress bar (position, range, marquee). Once the bar has
// passed half its range it copies SHOT_FROM to SHOT_TO (a virtual display's frame buffer), once.
// Ends when STOP exists or after LIMIT_MS. Usage: watch-window LOG LIMIT_MS STOP RECORD [SHOT_FROM
// SHOT_TO]
#include <windows.h>

#include <commctrl.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/win32_text.h"

namespace {

using kestova::platform::win32::narrow;

struct Seen {
  bool window = false;
  UINT dpi = 96;
  std::string title, rect, boxes, needs, line, texts, bar;
  int position = 0, range = 0;
  bool operator==(const Seen&) const = default;
};

std::wstring text_of(HWND window) {
  wchar_t text[512] = L"";
  GetWindowTextW(window, text, 512);
  return text;
}

std::wstring class_of(HWND window) {
  wchar_t name[128] = L"";
  GetClassNameW(window, name, 128);
  return name;
}

bool of_launcher(HWND window) {
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process) return false;
  wchar_t path[MAX_PATH] = L"";
  DWORD size = MAX_PATH;
  const bool named = QueryFullProcessImageNameW(process, 0, path, &size);
  CloseHandle(process);
  const std::wstring image(path);
  return named && image.size() >= 11 &&
         _wcsicmp(image.c_str() + image.size() - 11, L"kestova.exe") == 0;
}

std::string rect_text(const RECT& rect) {
  return std::to_string(rect.left) + "," + std::to_string(rect.top) + "," +
         std::to_string(rect.right) + "," + std::to_string(rect.bottom);
}

// Read in this process: the launcher's window must have taken the same settings.
struct Measured {
  int height = 0, line = 0;
};
Measured measure(const std::wstring& text, int width, UINT dpi) {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  if (!SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi)) {
    return {};
  }
  const HFONT font = CreateFontIndirectW(&metrics.lfMessageFont);
  const HDC dc = GetDC(nullptr);
  const HGDIOBJ before = SelectObject(dc, font);
  TEXTMETRICW font_metrics{};
  GetTextMetricsW(dc, &font_metrics);
  RECT box{0, 0, width, 0};
  DrawTextW(dc, text.empty() ? L" " : text.c_str(), -1, &box,
            DT_CALCRECT | DT_LEFT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
  SelectObject(dc, before);
  ReleaseDC(nullptr, dc);
  DeleteObject(font);
  return {static_cast<int>(box.bottom - box.top), static_cast<int>(font_metrics.tmHeight)};
}

BOOL CALLBACK child(HWND window, LPARAM into) {
  auto& seen = *reinterpret_cast<Seen*>(into);
  const std::wstring type = class_of(window);
  if (_wcsicmp(type.c_str(), L"Static") == 0) {
    const std::wstring text = text_of(window);
    RECT rect{};
    GetWindowRect(window, &rect);
    const Measured needed = measure(text, rect.right - rect.left, seen.dpi);
    if (!seen.boxes.empty()) {
      seen.boxes += ';';
      seen.needs += ';';
    }
    seen.boxes += rect_text(rect);
    seen.needs += std::to_string(needed.height);
    seen.line = std::to_string(needed.line);
    seen.texts += (seen.texts.empty() ? "" : " | ") + narrow(text);
  } else if (_wcsicmp(type.c_str(), PROGRESS_CLASSW) == 0) {
    seen.position = static_cast<int>(SendMessageW(window, PBM_GETPOS, 0, 0));
    seen.range = static_cast<int>(SendMessageW(window, PBM_GETRANGE, FALSE, 0));
    const bool marquee = (GetWindowLongPtrW(window, GWL_STYLE) & PBS_MARQUEE) != 0;
    seen.bar = std::to_string(seen.position) + "/" + std::to_string(seen.range) +
               (marquee ? " marquee" : "");
  }
  return TRUE;
}

BOOL CALLBACK top_level(HWND window, LPARAM into) {
  auto& seen = *reinterpret_cast<Seen*>(into);
  if (!IsWindowVisible(window) || !of_launcher(window)) return TRUE;
  seen.window = true;
  seen.title = narrow(text_of(window));
  RECT rect{};
  GetWindowRect(window, &rect);
  seen.rect = rect_text(rect);
  // One monitor: the system's DPI is the window's (Wine answers 96 when asked for the DPI of a
  // per-monitor aware window of another process).
  seen.dpi = GetDpiForSystem();
  EnumChildWindows(window, child, into);
  return FALSE;
}

long long unix_ms() {
  FILETIME now{};
  GetSystemTimePreciseAsFileTime(&now);
  const ULONGLONG ticks = (static_cast<ULONGLONG>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  return static_cast<long long>((ticks - 116444736000000000ULL) / 10000);
}

bool exists(const wchar_t* path) {
  return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 5 && argc != 7) {
    std::fputs("usage: watch-window LOG LIMIT_MS STOP RECORD [SHOT_FROM SHOT_TO]\n", stderr);
    return 2;
  }
  // The window's own DPI and rectangles in the display's pixels, as a per-monitor aware program
  // sees them (Wine 8 knows no second version of that awareness).
  if (!SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) {
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE);
  }
  FILE* log = _wfopen(argv[1], L"wb");
  if (!log) return 1;
  const ULONGLONG end = GetTickCount64() + std::wcstoull(argv[2], nullptr, 10);
  Seen last;
  bool record_last = false;
  bool shot = argc != 7;
  for (bool first = true; GetTickCount64() < end && !exists(argv[3]); first = false) {
    // The record first: a window seen after it was there was still up when the stand-in started.
    const bool record = exists(argv[4]);
    Seen seen;
    EnumWindows(top_level, reinterpret_cast<LPARAM>(&seen));
    if (first || !(seen == last) || record != record_last) {
      std::fprintf(log,
                   "%lld record=%d window=%d title=%s rect=%s dpi=%u boxes=%s needs=%s line=%s "
                   "colors=%06lx,%06lx texts=%s bar=%s\n",
                   unix_ms(), record ? 1 : 0, seen.window ? 1 : 0, seen.title.c_str(),
                   seen.rect.c_str(), seen.dpi, seen.boxes.c_str(), seen.needs.c_str(),
                   seen.line.c_str(), static_cast<unsigned long>(GetSysColor(COLOR_WINDOW)),
                   static_cast<unsigned long>(GetSysColor(COLOR_WINDOWTEXT)), seen.texts.c_str(),
                   seen.bar.c_str());
      std::fflush(log);
    }
    if (!shot && seen.range > 0 && seen.position * 2 >= seen.range) {
      shot = CopyFileW(argv[5], argv[6], FALSE) != 0;
      std::fprintf(log, "%lld shot=%d\n", unix_ms(), shot ? 1 : 0);
      shot = true;
    }
    last = seen;
    record_last = record;
    Sleep(25);
  }
  std::fclose(log);
  return 0;
}
