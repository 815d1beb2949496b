/*
 * Passes the arguments to the launcher and returns its exit code.
 */
#include "launcher/app.h"
#include "platform/entry.h"

int app_main(std::vector<std::string> args) {
  return kestova::launcher::run(args);
}
