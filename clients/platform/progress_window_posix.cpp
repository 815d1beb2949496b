#include "platform/progress_window.h"

namespace kestova::platform {

// No window toolkit on the development platform: the work goes on as without a display.
struct ProgressWindow::State {};

ProgressWindow::ProgressWindow(const std::string&, std::chrono::milliseconds, ProgressSource) {}

ProgressWindow::~ProgressWindow() = default;

void ProgressWindow::close() {}

}  // namespace kestova::platform
