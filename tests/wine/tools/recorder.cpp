// Stands in for msedge.exe and for the default browser: records how it was started, then ends.
#include "tests/wine/tools/record.h"

int wmain() {
  kestova::wine_tools::record_start();
  return 0;
}
