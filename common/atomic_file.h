// The one writer of every file the programs write whole: the text goes to a new temporary file in
// the target's folder, which then replaces the target in one rename, so that a failure never
// leaves half a file and a reader sees either the old text or the new one, whole.
//
// The temporary's name is the target's, hidden, with this process's id and a counter behind it
// (".List.HKL.tmp1234-0"), and it is created exclusively (O_EXCL): two copies of a program that
// share a folder, or two writers in one process, never write into one another's temporary, and a
// file or link planted under a name is never written through.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace mirvo {

// A file being written whole. Every failure throws std::system_error (its code the operating
// system's errno, its what() naming the target) and removes the temporary; the target stays as
// it was then, and also when the writer is destroyed before Commit.
class AtomicFileWriter {
 public:
  // Creates the temporary beside Path.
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

  std::filesystem::path path_;
  std::string temporary_;
  int fd_ = -1;
};

// Writes Text byte for byte to Path through an AtomicFileWriter.
void WriteFileAtomically(const std::filesystem::path& Path, std::string_view Text);

}  // namespace mirvo
