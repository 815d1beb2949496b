/*
 * Runs app_main on the arguments and exits with its code.
 */
#include "platform/entry.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const int code = app_main(std::move(args));
  // _Exit need not flush stdio buffers, so output still held there could be lost without this.
  std::fflush(nullptr);
  std::_Exit(code);
}
