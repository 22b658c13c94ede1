#include "common/record_file.h"

#include "common/atomic_file.h"
#include "common/fortran_io_error.h"

#include <string>
#include <system_error>
#include <utility>

namespace mirvo::fio {

RecordWriter::RecordWriter(std::ostream& out, LineEnd end, std::string name)
    : out_(&out), end_(end == LineEnd::CrLf ? "\r\n" : "\n"), name_(std::move(name)) {}

void RecordWriter::Write(std::string_view record) {
  out_->write(record.data(), static_cast<std::streamsize>(record.size()));
  *out_ << end_;
  if (!*out_) throw FortranIoError(FortranIoError::Kind::WriteFailed, "Cannot write to " + name_ + ".");
}

std::ostream& RecordFile::Open(Replace replace) {
  if (replace == Replace::WhenComplete) {
    try {
      whole_ = std::make_unique<AtomicFileWriter>(path_);
    } catch (const RefusedTargetError& e) {
      throw FortranIoError(FortranIoError::Kind::OpenFailed, "Cannot create " + path_.string() + ": " + e.what() + ".");
    } catch (const std::system_error&) {
      throw FortranIoError(FortranIoError::Kind::OpenFailed, "Cannot create " + path_.string() + ".");
    }
    return records_;
  }
  file_.open(path_, std::ios::binary | std::ios::out | std::ios::trunc);
  if (!file_) throw FortranIoError(FortranIoError::Kind::OpenFailed, "Cannot create " + path_.string() + ".");
  return file_;
}

RecordFile::RecordFile(const std::filesystem::path& path, Replace replace)
    : path_(path), writer_(Open(replace), LineEnd::CrLf, path.string()) {}

RecordFile::~RecordFile() {
  if (file_.is_open()) file_.close();
}

void RecordFile::Close() {
  if (whole_) {
    const std::unique_ptr<AtomicFileWriter> whole = std::move(whole_);
    try {
      whole->Append(records_.str());
      whole->Commit();
    } catch (const std::system_error&) {
      throw FortranIoError(FortranIoError::Kind::WriteFailed, "Cannot write to " + path_.string() + ".");
    }
    return;
  }
  if (!file_.is_open()) return;
  file_.close();
  if (!file_) throw FortranIoError(FortranIoError::Kind::WriteFailed, "Cannot close " + path_.string() + ".");
}

}  // namespace mirvo::fio
