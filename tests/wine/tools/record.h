// What a stand-in program saw at its start, written down for the Wine cases to compare.
#pragma once

#include <string>

namespace kestova::wine_tools {

/// The environment variable holding the file that start records are appended to.
inline constexpr const wchar_t* RECORD_VAR = L"KESTOVA_TEST_RECORD";
/// The environment variable holding the decimal value of the sentinel handle (see parent.cpp).
inline constexpr const wchar_t* SENTINEL_VAR = L"KESTOVA_TEST_SENTINEL";

/// The value of an environment variable as UTF-8; empty when unset.
std::string env_utf8(const wchar_t* name);

/// Appends three lines to the file that RECORD_VAR names (nothing when it is unset):
///   command line: the raw command line, as UTF-8
///   sentinel: valid | invalid | unset   (is the SENTINEL_VAR handle open in this process?)
///   stdio: the type of standard input, output and error: char, disk, pipe, unknown or none;
///          a character device that is a console is written console.
void record_start();

}  // namespace kestova::wine_tools
