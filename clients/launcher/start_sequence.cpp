#include "launcher/start_sequence.h"

namespace kestova::launcher {

// The server discovery is not part of this build yet: every run past --version ends unfinished.
int start_sequence(const Options&, RunReport&, const Finish& finish) { return finish(2); }

}  // namespace kestova::launcher
