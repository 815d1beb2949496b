#include "platform/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "platform/os_error.h"
#include "platform/posix_fd.h"

namespace kestova::platform {
namespace {

using posix::Fd;
using posix::write_all;

// Whether the open file is still the one at `path`: a writer that finished between our open and our
// lock has moved it onto its target. The name itself is examined, so a link put there since does
// not pass for the file.
bool still_named(const struct stat& opened, const std::filesystem::path& path) {
  struct stat named {};
  return ::lstat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
         opened.st_ino == named.st_ino;
}

// Opens the temporary file and takes its lock: 0, or the errno; EWOULDBLOCK while another writer
// has it. Opened without truncating: until the lock is ours the file may be another writer's, and
// until it is known to have this one name alone its bytes may be another file's. Not blocking: a
// pipe in its place would wait for a reader. Not through a symbolic link, and not as one of a hard
// link's names: the write would land in the file it leads to.
int lock_temporary(const std::filesystem::path& temporary, Fd& fd) {
  fd =
      Fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (fd.get() < 0) return errno;
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return errno;
  struct stat opened {};
  if (::fstat(fd.get(), &opened) != 0) return errno;
  if (!still_named(opened, temporary)) return EWOULDBLOCK;
  if (opened.st_nlink != 1) return EMLINK;
  return 0;
}

void sync_folder_of(const std::filesystem::path& path) {
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
}

}  // namespace

std::optional<std::string> read_file(const std::filesystem::path& path) {
  // Without O_NONBLOCK the open itself would wait for a writer at a named pipe.
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat opened {};
  if (fd.get() < 0 || ::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) {
    return std::nullopt;
  }
  std::string content;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) return content;
    content.append(buffer, static_cast<std::size_t>(n));
  }
}

std::string write_file(const std::filesystem::path& path, std::string_view bytes) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (fd.get() < 0) return os_error_text(errno);
  if (!write_all(fd.get(), bytes)) return os_error_text(errno);
  if (::close(fd.release()) != 0) return os_error_text(errno);
  return {};
}

// No other program's share mode refuses a rename here: there is nothing to wait for.
std::string replace_file(const std::filesystem::path& from, const std::filesystem::path& to,
                         Patience& /*patience*/) {
  if (::rename(from.c_str(), to.c_str()) != 0) return os_error_text(errno);
  // The rename itself lives in the folder: sync it so that the new name survives a power cut.
  sync_folder_of(to);
  return {};
}

std::string write_and_replace(const std::filesystem::path& temporary,
                              const std::filesystem::path& target, std::string_view bytes,
                              Patience& patience, const BeforeWrite& before_write) {
  Fd fd;
  int failure = 0;
  // Another launcher's save holds the lock for a few milliseconds.
  patience.retry([&] {
    failure = lock_temporary(temporary, fd);
    return failure == EWOULDBLOCK ? Attempt::refused : Attempt::done;
  });
  if (failure != 0) return os_error_text(failure);
  if (::ftruncate(fd.get(), 0) != 0) return os_error_text(errno);
  if (before_write) before_write();
  if (!write_all(fd.get(), bytes) || ::fsync(fd.get()) != 0) return os_error_text(errno);
  // Moved while the lock is held, so that nobody can take the file in between; closing lets go.
  return replace_file(temporary, target, patience);
}

std::string create_directories(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  if (error) return os_error_text(error.value());
  if (!std::filesystem::is_directory(path, error)) return os_error_text(ENOTDIR);
  return {};
}

bool append_file(const std::filesystem::path& path, std::string_view bytes,
                 Patience& /*patience*/) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
  return fd.get() >= 0 && write_all(fd.get(), bytes) && ::close(fd.release()) == 0;
}

}  // namespace kestova::platform
