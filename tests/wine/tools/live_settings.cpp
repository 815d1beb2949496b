// Shows the search window with the moved server's texts and, while it shows, turns the system's
// colours to high contrast black and its message font to a larger one, as a user would in the
// settings: the window must follow both. The bar stands at a quarter before the change and at
// three quarters once it is made, so that watch-window photographs the window after it.
// Changed in this process only: Wine keeps system colours and metrics per process.
// Usage: live-settings   (the lab names it kestova.exe, so that watch-window reads its window)
#include <windows.h>

#include <atomic>
#include <chrono>
#include <iterator>
#include <memory>
#include <thread>

#include "platform/progress_window.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* HEADLINE =
    "지난번 서버(10.79.2.99:8300)가 답하지 않아, 같은 공유기에서 서버를 찾고 있어요…";
constexpr const char* DETAIL = "1,022곳 가운데 511곳을 살펴봤어요.";
constexpr int LARGER_FONT = -24;

// High Contrast Black's colours of what the window draws: its background, text and bar.
constexpr int ELEMENTS[] = {COLOR_WINDOW,   COLOR_WINDOWTEXT,  COLOR_BTNFACE,
                            COLOR_BTNTEXT,  COLOR_HIGHLIGHT,   COLOR_HIGHLIGHTTEXT,
                            COLOR_3DSHADOW, COLOR_3DHIGHLIGHT, COLOR_WINDOWFRAME};
constexpr COLORREF HIGH_CONTRAST_BLACK[] = {
    RGB(0, 0, 0), RGB(255, 255, 255), RGB(0, 0, 0),       RGB(255, 255, 255), RGB(26, 235, 255),
    RGB(0, 0, 0), RGB(128, 128, 128), RGB(255, 255, 255), RGB(255, 255, 255)};
static_assert(std::size(ELEMENTS) == std::size(HIGH_CONTRAST_BLACK));

}  // namespace

int wmain() {
  // The window's thread may read it after close gave up waiting: it owns a share.
  const auto done = std::make_shared<std::atomic<int>>(1);
  kestova::platform::ProgressWindow window("케스토바", 0ms, [done] {
    return kestova::platform::ProgressContent{HEADLINE, DETAIL, done->load(), 4};
  });
  std::this_thread::sleep_for(1500ms);
  SetSysColors(static_cast<int>(std::size(ELEMENTS)), ELEMENTS, HIGH_CONTRAST_BLACK);
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  metrics.lfMessageFont.lfHeight = LARGER_FONT;
  SystemParametersInfoW(SPI_SETNONCLIENTMETRICS, sizeof metrics, &metrics,
                        SPIF_UPDATEINIFILE | SPIF_SENDCHANGE);
  std::this_thread::sleep_for(800ms);
  *done = 3;
  std::this_thread::sleep_for(1000ms);
  window.close();
  return 0;
}
