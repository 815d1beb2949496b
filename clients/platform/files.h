// Files as the program needs them: whole reads, durable writes, atomic replacement, appends.
// Operations that can fail return the OS's reason as text, empty on success.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kestova::platform {

/// The whole content of a file; absent when it can't be read for any reason.
std::optional<std::string> read_file(const std::filesystem::path& path);

/// Creates or truncates `path` and writes `bytes` in place.
std::string write_file(const std::filesystem::path& path, std::string_view bytes);

/// As write_file, and flushes the bytes to the disk before it returns.
std::string write_file_durable(const std::filesystem::path& path, std::string_view bytes);

/// Moves `from` onto `to` in one atomic step, replacing `to`, and makes the move durable.
std::string replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

/// Creates the folder and its missing parents; an existing folder is fine.
std::string create_directories(const std::filesystem::path& path);

/// Appends `bytes` to the file, creating it when missing. False on any failure.
bool append_file(const std::filesystem::path& path, std::string_view bytes);

/// The size of a file; absent when it does not exist or can't be examined.
std::optional<std::uintmax_t> file_size(const std::filesystem::path& path);

/// True when the path exists and is not a folder (links followed).
bool is_regular_file(const std::filesystem::path& path);

}  // namespace kestova::platform
