#include "common/atomic_file.h"

#include "common/whole_file.h"

#include <atomic>
#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mirvo {

namespace fs = std::filesystem;

namespace {

// The longest chain of links followed, as the kernel's own limit for a path (ELOOP beyond).
constexpr int kMaxLinks = 40;

// The file Path leads to through any chain of symbolic links (itself when it is none, or when
// nothing is there); 0 in Error, or the errno that stopped the walk.
fs::path FinalTarget(fs::path Path, int& Error) {
  Error = 0;
  for (int links = 0; links <= kMaxLinks; ++links) {
    struct stat status {};
    if (::lstat(Path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return Path;
    std::error_code ec;
    const fs::path next = fs::read_symlink(Path, ec);
    if (ec) {
      Error = ec.value();
      return Path;
    }
    Path = next.is_absolute() ? next : Path.parent_path() / next;
  }
  Error = ELOOP;
  return Path;
}

// The part of the target's name kept in the temporary's name: at most Bytes bytes, cut before a
// character that UTF-8 spells in several bytes rather than inside it.
std::string Shortened(const std::string& Name, std::size_t Bytes) {
  if (Name.size() <= Bytes) return Name;
  std::size_t end = Bytes;
  while (end > 0 && (static_cast<unsigned char>(Name[end]) & 0xC0) == 0x80) --end;
  return Name.substr(0, end);
}

}  // namespace

RefusedTargetError::RefusedTargetError(int Code, const fs::path& Path, const std::string& What)
    : std::system_error(Code, std::system_category()), text_("'" + Path.string() + "' " + What) {}

ReadOnlyFileError::ReadOnlyFileError(const fs::path& Path) : RefusedTargetError(EACCES, Path, "is read-only") {}

NotRegularTargetError::NotRegularTargetError(const fs::path& Path, unsigned Mode)
    : RefusedTargetError(S_ISDIR(Mode) ? EISDIR : EINVAL, Path, "is " + FileTypeName(Mode) + ", not a regular file") {}

AtomicFileWriter::AtomicFileWriter(const fs::path& Path) : path_(Path) {
  int error = 0;
  target_ = FinalTarget(Path, error);
  if (error != 0) Fail(error);
  struct stat status {};
  const bool exists = ::stat(target_.c_str(), &status) == 0;
  if (exists && !S_ISREG(status.st_mode)) throw NotRegularTargetError(Path, status.st_mode);
  // A target nobody may write (root passes by modes, so the bits are asked too), or this user
  // may not: the user has kept it from being changed.
  if (exists &&
      ((status.st_mode & 0222) == 0 || (::access(target_.c_str(), W_OK) != 0 && (errno == EACCES || errno == EROFS))))
    throw ReadOnlyFileError(Path);

  const fs::path folder = target_.parent_path().empty() ? fs::path(".") : target_.parent_path();
  const long nameMax = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  const std::size_t longest = nameMax > 0 ? static_cast<std::size_t>(nameMax) : 255;
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    const std::string suffix = ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    const std::size_t room = longest > suffix.size() + 1 ? longest - suffix.size() - 1 : 0;
    temporary_ = (folder / ("." + Shortened(target_.filename().string(), room) + suffix)).string();
    fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0 && errno != EEXIST) {
      const int error = errno;
      temporary_.clear();  // not ours: nothing to remove
      Fail(error);
    }
  }
  if (fd_ < 0) {
    temporary_.clear();
    Fail(EEXIST);
  }
  // The replacement keeps the permission bits of the file it replaces (a file system without
  // modes refuses this, and then keeps its own).
  if (exists) (void)::fchmod(fd_, status.st_mode & 0777);
}

AtomicFileWriter::~AtomicFileWriter() {
  if (fd_ >= 0) ::close(fd_);
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

void AtomicFileWriter::Fail(int Error) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
  throw std::system_error(Error, std::system_category(), path_.string());
}

void AtomicFileWriter::Append(std::string_view Text) {
  if (fd_ < 0) Fail(EBADF);  // committed, or failed before
  std::size_t written = 0;
  while (written < Text.size()) {
    const ssize_t n = ::write(fd_, Text.data() + written, Text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Fail(n < 0 ? errno : EIO);
    written += static_cast<std::size_t>(n);
  }
}

void AtomicFileWriter::Commit() {
  if (fd_ < 0) Fail(EBADF);
  if (::fsync(fd_) != 0) Fail(errno);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) Fail(errno);
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) Fail(errno);
  temporary_.clear();
}

void WriteFileAtomically(const fs::path& Path, std::string_view Text) {
  AtomicFileWriter file(Path);
  file.Append(Text);
  file.Commit();
}

std::string WriteFailureDescription(const std::system_error& Error) {
  if (dynamic_cast<const RefusedTargetError*>(&Error) != nullptr) return std::string(Error.what()) + ".";
  return Error.code().message();
}

}  // namespace mirvo
