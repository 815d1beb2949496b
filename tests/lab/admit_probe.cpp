// Prints what allowed_host makes of each argument with the system resolver, one line each:
// "NAME admitted ADDRESS" or "NAME refused ADDRESS". For lab namespaces only.
#include <iostream>

#include "net/address.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const kestova::net::Admission admission = kestova::net::allowed_host(argv[i]);
    std::cout << argv[i] << (admission.admitted ? " admitted " : " refused ") << admission.address
              << "\n";
  }
  return 0;
}
