#include "common/record_file.h"

#include "common/fortran_io_error.h"

#include <unistd.h>

#include <atomic>
#include <string>
#include <system_error>

namespace mirvo::fio {

RecordWriter::RecordWriter(std::ostream& out, LineEnd end, std::string name)
    : out_(&out), end_(end == LineEnd::CrLf ? "\r\n" : "\n"), name_(std::move(name)) {}

void RecordWriter::Write(std::string_view record) {
  out_->write(record.data(), static_cast<std::streamsize>(record.size()));
  *out_ << end_;
  if (!*out_) throw FortranIoError(FortranIoError::Kind::WriteFailed, "Cannot write to " + name_ + ".");
}

namespace {

// A name beside path that no other writer in this or another process uses at the same time.
std::filesystem::path TemporaryBeside(const std::filesystem::path& path) {
  static std::atomic<unsigned> counter{0};
  std::filesystem::path t = path;
  t += ".part" + std::to_string(getpid()) + "_" + std::to_string(counter.fetch_add(1));
  return t;
}

std::ofstream& OpenForWriting(std::ofstream& file, const std::filesystem::path& path,
                              const std::filesystem::path& name) {
  file.open(path, std::ios::binary | std::ios::out | std::ios::trunc);
  if (!file) throw FortranIoError(FortranIoError::Kind::OpenFailed, "Cannot create " + name.string() + ".");
  return file;
}

}  // namespace

RecordFile::RecordFile(const std::filesystem::path& path, Replace replace)
    : path_(path),
      temporary_(replace == Replace::WhenComplete ? TemporaryBeside(path) : std::filesystem::path()),
      writer_(OpenForWriting(file_, temporary_.empty() ? path : temporary_, path), LineEnd::CrLf, path.string()) {}

RecordFile::~RecordFile() {
  if (file_.is_open()) file_.close();
  if (!temporary_.empty()) {
    std::error_code ignored;
    std::filesystem::remove(temporary_, ignored);
  }
}

void RecordFile::Close() {
  if (!file_.is_open()) return;
  file_.close();
  if (!file_) throw FortranIoError(FortranIoError::Kind::WriteFailed, "Cannot close " + path_.string() + ".");
  if (temporary_.empty()) return;
  std::error_code ec;
  std::filesystem::rename(temporary_, path_, ec);
  if (ec) throw FortranIoError(FortranIoError::Kind::WriteFailed, "Cannot write to " + path_.string() + ".");
  temporary_.clear();
}

}  // namespace mirvo::fio
