#include "common/whole_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mirvo {

namespace {

using Reason = WholeFileError::Reason;

[[noreturn]] void Fail(Reason Why, int Errno, const std::filesystem::path& Path, std::string Problem) {
  throw WholeFileError(Why, Errno, Path, std::move(Problem));
}

[[noreturn]] void FailWithErrno(int Errno, const std::filesystem::path& Path) {
  if (Errno == ENOENT || Errno == ENOTDIR) Fail(Reason::Missing, Errno, Path, "does not exist");
  Fail(Reason::Unreadable, Errno, Path, "cannot be read (" + std::string(std::strerror(Errno)) + ")");
}

// Refuses what the status describes unless it is a regular file of at most MaxBytes.
void Check(const struct stat& Status, const std::filesystem::path& Path, std::uint64_t MaxBytes) {
  if (!S_ISREG(Status.st_mode))
    Fail(Reason::NotRegular, 0, Path, "is " + FileTypeName(Status.st_mode) + ", not a regular file");
  if (static_cast<std::uint64_t>(Status.st_size) > MaxBytes)
    Fail(Reason::TooLarge, 0, Path,
         "is " + std::to_string(Status.st_size) + " bytes long, more than the " + std::to_string(MaxBytes) +
             " bytes its format can hold");
}

// Closes the descriptor on every way out.
struct Descriptor {
  int fd;
  ~Descriptor() { ::close(fd); }
};

}  // namespace

std::string FileTypeName(unsigned Mode) {
  switch (Mode & S_IFMT) {
    case S_IFREG:
      return "a regular file";
    case S_IFDIR:
      return "a folder";
    case S_IFIFO:
      return "a named pipe (FIFO)";
    case S_IFCHR:
      return "a character device";
    case S_IFBLK:
      return "a block device";
    case S_IFSOCK:
      return "a socket";
  }
  return "something else";
}

WholeFileError::WholeFileError(Reason Why, int Errno, const std::filesystem::path& Path, std::string Problem)
    : std::runtime_error("'" + Path.string() + "' " + Problem),
      why_(Why),
      errno_(Errno),
      problem_(std::move(Problem)) {}

std::string ReadWholeFile(const std::filesystem::path& Path, std::uint64_t MaxBytes) {
  // A look first, so that a device is not even opened (opening some has effects of their own);
  // the open descriptor is examined again below, which is what decides.
  struct stat status {};
  if (::stat(Path.c_str(), &status) != 0) FailWithErrno(errno, Path);
  Check(status, Path, MaxBytes);

  const int fd = ::open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) FailWithErrno(errno, Path);
  const Descriptor open{fd};
  if (::fstat(fd, &status) != 0) FailWithErrno(errno, Path);
  Check(status, Path, MaxBytes);

  // One byte more than the bound is asked for, so that a file that has grown is seen to be too long.
  const std::uint64_t limit = MaxBytes == UINT64_MAX ? MaxBytes : MaxBytes + 1;
  std::string bytes;
  bytes.resize(
      static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(status.st_size) + 1, limit)));
  std::size_t got = 0;
  for (;;) {
    if (got == bytes.size()) {
      if (got >= limit) break;
      bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(std::max<std::uint64_t>(2 * got, 65536), limit)));
    }
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) FailWithErrno(errno, Path);
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > MaxBytes)
    Fail(Reason::TooLarge, 0, Path, "is longer than the " + std::to_string(MaxBytes) + " bytes its format can hold");
  bytes.resize(got);
  return bytes;
}

}  // namespace mirvo
