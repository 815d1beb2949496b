/*
 * Converts the wide arguments after the program's path to UTF-8, runs app_main and exits with its
 * result.
 */
#include "platform/entry.h"

#include <cstdio>

#include "platform/win32_text.h"

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(kestova::platform::win32::narrow(argv[i]));
  const int code = app_main(std::move(args));
  std::fflush(nullptr);
  ExitProcess(static_cast<UINT>(code));
}
