// The one writer of every file the programs write whole: the text goes to a new temporary file in
// the target's folder, which then replaces the target in one rename, so that a failure never
// leaves half a file and a reader sees either the old text or the new one, whole.
//
// The temporary's name is the target's, hidden, with this process's id and a counter behind it
// (".List.HKL.tmp1234-0"), and it is created exclusively (O_EXCL): two copies of a program that
// share a folder, or two writers in one process, never write into one another's temporary, and a
// file or link planted under a name is never written through. The part taken from the target's
// name is shortened (at a character's boundary) so that the whole name fits the longest name the
// folder's file system allows (pathconf _PC_NAME_MAX): a target of that length can be written.
//
// The target as the user sees it stays what it was:
// - a target that is a symbolic link (or a chain of them) stays a link: the file it leads to is
//   replaced, through a temporary beside that file;
// - an existing target keeps its permission bits (a file of mode 600 is not made 644);
// - an existing target that may not be written (no write bit at all, or not writable for this
//   user) is refused, and stays as it was (ReadOnlyFileError);
// - an existing target that is no regular file (a folder, a named pipe, a device such as the
//   /dev/null a link may lead to, a socket) is refused, and stays as it was
//   (NotRegularTargetError): replacing it would lose it, or replace the device itself.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace mirvo {

// The refusal of a target that stays as it was; what() "'" + the target's name as given + "' " and
// what it is.
class RefusedTargetError : public std::system_error {
 public:
  RefusedTargetError(int Code, const std::filesystem::path& Path, const std::string& What);
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string text_;
};
// A target that may not be written: code EACCES, "... is read-only".
class ReadOnlyFileError : public RefusedTargetError {
 public:
  explicit ReadOnlyFileError(const std::filesystem::path& Path);
};
// A target that is no regular file: code EISDIR for a folder, EINVAL otherwise; "... is a named
// pipe (FIFO), not a regular file" and the like (FileTypeName of common/whole_file.h).
class NotRegularTargetError : public RefusedTargetError {
 public:
  NotRegularTargetError(const std::filesystem::path& Path, unsigned Mode);
};

// A file being written whole. Every failure throws std::system_error (its code the operating
// system's errno, its what() naming the target) and removes the temporary; the target stays as
// it was then, and also when the writer is destroyed before Commit.
class AtomicFileWriter {
 public:
  // Creates the temporary beside the file Path leads to. Throws ReadOnlyFileError for a target
  // that may not be written, NotRegularTargetError for one that is no regular file.
  explicit AtomicFileWriter(const std::filesystem::path& Path);
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  // Appends Text byte for byte.
  void Append(std::string_view Text);
  // Flushes the text to the disk and renames the temporary over the target.
  void Commit();

 private:
  [[noreturn]] void Fail(int Error);

  std::filesystem::path path_;    // as given, for messages
  std::filesystem::path target_;  // the file it leads to, which the temporary replaces
  std::string temporary_;
  int fd_ = -1;
};

// Writes Text byte for byte to Path through an AtomicFileWriter.
void WriteFileAtomically(const std::filesystem::path& Path, std::string_view Text);

// A failure of the writer as the user is told it after the file's name: for a refused target its
// words as a sentence ("'<name>' is read-only."), the system's description of the error otherwise.
std::string WriteFailureDescription(const std::system_error& Error);

}  // namespace mirvo
