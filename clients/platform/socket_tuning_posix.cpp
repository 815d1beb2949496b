#include "platform/socket_tuning.h"

namespace kestova::platform {

// A refused connection fails at once here already.
void tune_probe_socket(NativeSocket) {}

}  // namespace kestova::platform
