#include "common/atomic_file.h"

#include <atomic>
#include <cerrno>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace mirvo {

namespace fs = std::filesystem;

AtomicFileWriter::AtomicFileWriter(const fs::path& Path) : path_(Path) {
  const fs::path folder = Path.parent_path().empty() ? fs::path(".") : Path.parent_path();
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    temporary_ = (folder / ("." + Path.filename().string() + ".tmp" + std::to_string(::getpid()) + "-" +
                            std::to_string(counter++)))
                     .string();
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
  if (::rename(temporary_.c_str(), path_.c_str()) != 0) Fail(errno);
  temporary_.clear();
}

void WriteFileAtomically(const fs::path& Path, std::string_view Text) {
  AtomicFileWriter file(Path);
  file.Append(Text);
  file.Commit();
}

}  // namespace mirvo
