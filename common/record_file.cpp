#include "common/record_file.h"

#include "common/fortran_io_error.h"

namespace mirvo::fio {

RecordWriter::RecordWriter(std::ostream& out, LineEnd end, std::string name)
    : out_(&out), end_(end == LineEnd::CrLf ? "\r\n" : "\n"), name_(std::move(name)) {}

void RecordWriter::Write(std::string_view record) {
  out_->write(record.data(), static_cast<std::streamsize>(record.size()));
  *out_ << end_;
  if (!*out_)
    throw FortranIoError(FortranIoError::Kind::WriteFailed, "Cannot write to " + name_ + ".");
}

namespace {

std::ofstream& OpenForWriting(std::ofstream& file, const std::filesystem::path& path) {
  file.open(path, std::ios::binary | std::ios::out | std::ios::trunc);
  if (!file)
    throw FortranIoError(FortranIoError::Kind::OpenFailed, "Cannot create " + path.string() + ".");
  return file;
}

}  // namespace

RecordFile::RecordFile(const std::filesystem::path& path)
    : path_(path), writer_(OpenForWriting(file_, path), LineEnd::CrLf, path.string()) {}

void RecordFile::Close() {
  if (!file_.is_open()) return;
  file_.close();
  if (!file_)
    throw FortranIoError(FortranIoError::Kind::WriteFailed, "Cannot close " + path_.string() + ".");
}

}  // namespace mirvo::fio
