// Files as the program needs them: whole reads, durable writes, atomic replacement, appends.
// Operations that can fail return the OS's reason as text, empty on success. Those that take a
// Patience wait, within its bound, for another program that refuses them for a moment.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/retry.h"

namespace kestova::platform {

/// The whole content of a regular file; absent when it can't be read for any reason, and for
/// anything that is not a regular file (a pipe or a device would hold the read or never end).
std::optional<std::string> read_file(const std::filesystem::path& path);

/// Creates or truncates `path` and writes `bytes` in place.
std::string write_file(const std::filesystem::path& path, std::string_view bytes);

/// Moves `from` onto `to` in one atomic step, replacing `to`, and makes the move durable.
std::string replace_file(const std::filesystem::path& from, const std::filesystem::path& to,
                         Patience& patience);

/// Called once the temporary file is the caller's alone, just before its first byte is written.
using BeforeWrite = std::function<void()>;

/// Writes `bytes` into `temporary`, replacing what it held, flushes them to the disk and moves the
/// file onto `target` as replace_file does. The file stays this writer's alone from its creation
/// until it is in place, so that what lands at `target` is exactly `bytes`; while another process
/// writes the same `temporary`, this waits for it within the bound of `patience`. A link at
/// `temporary`, symbolic or hard, is not written through: the write fails.
std::string write_and_replace(const std::filesystem::path& temporary,
                              const std::filesystem::path& target, std::string_view bytes,
                              Patience& patience, const BeforeWrite& before_write = {});

/// Creates the folder and its missing parents; an existing folder is fine.
std::string create_directories(const std::filesystem::path& path);

/// Appends `bytes` to the file, creating it when missing. False on any failure.
bool append_file(const std::filesystem::path& path, std::string_view bytes, Patience& patience);

/// The size of a file, 0 when there is none; absent when it can't be examined (denied access, a
/// folder or other file that is not a regular one).
std::optional<std::uintmax_t> file_size(const std::filesystem::path& path);

/// True when the path exists and is not a folder (links followed): a file, but also a pipe or a
/// device.
bool exists_not_folder(const std::filesystem::path& path);

}  // namespace kestova::platform
