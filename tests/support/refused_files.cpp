/*
 * Builds a file that a reader of whole files must turn down, runs the reader on it and checks what
 * it says. ExpectRefusedUnread drives the rest: the file is made at the reader's own path, then
 * Read runs, then its text is searched for the reason and, where asked, for the file's name.
 * Making the file must come first and succeed, since an answer about an absent path would prove
 * nothing.
 */
#include "tests/support/refused_files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mirvo::test {

std::string SpecialFileName(SpecialFile Kind) {
  switch (Kind) {
    case SpecialFile::NamedPipe:
      return "NamedPipe";
    case SpecialFile::LinkToDevZero:
      return "LinkToDevZero";
    case SpecialFile::Folder:
      return "Folder";
    case SpecialFile::Oversized:
      return "Oversized";
  }
  return "Unknown";
}

// A failed ASSERT leaves only this function, so a caller must look at HasFatalFailure before it
// goes on.
void MakeSpecialFile(const std::filesystem::path& Path, SpecialFile Kind, std::uint64_t MaxBytes) {
  switch (Kind) {
    case SpecialFile::NamedPipe:
      ASSERT_EQ(::mkfifo(Path.c_str(), 0644), 0) << Path;
      return;
    case SpecialFile::LinkToDevZero:
      std::filesystem::create_symlink("/dev/zero", Path);
      return;
    case SpecialFile::Folder:
      std::filesystem::create_directory(Path);
      return;
    case SpecialFile::Oversized: {
      // O_EXCL makes the open fail where Path exists, so no earlier file is grown by mistake.
      const int fd = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      ASSERT_GE(fd, 0) << Path;
      // The result is kept so that fd is closed before ASSERT_TRUE can return. With MaxBytes 1000
      // the length is 1001, the first one over the bound.
      const bool grown = ::ftruncate(fd, static_cast<off_t>(MaxBytes + 1)) == 0;
      ::close(fd);
      ASSERT_TRUE(grown) << Path;
      return;
    }
  }
}

std::string RefusalWords(SpecialFile Kind, std::uint64_t MaxBytes) {
  switch (Kind) {
    case SpecialFile::NamedPipe:
      return "a named pipe (FIFO), not a regular file";
    case SpecialFile::LinkToDevZero:
      return "a character device, not a regular file";
    case SpecialFile::Folder:
      return "a folder, not a regular file";
    case SpecialFile::Oversized:
      return std::to_string(MaxBytes + 1) + " bytes long";
  }
  return {};
}

std::string ReaderAndKindName(const ::testing::TestParamInfo<ReaderAndKind>& Info) {
  return std::string(std::get<0>(Info.param).Name) + SpecialFileName(std::get<1>(Info.param));
}

std::string KindName(const ::testing::TestParamInfo<SpecialFile>& Info) { return SpecialFileName(Info.param); }

void PrintTo(const FileReaderCase& Reader, std::ostream* Out) { *Out << Reader.Name << " (" << Reader.File << ")"; }

void PrintTo(SpecialFile Kind, std::ostream* Out) { *Out << SpecialFileName(Kind); }

void ExpectRefusedUnread(const FileReaderCase& Reader, SpecialFile Kind) {
  MakeSpecialFile(Reader.File, Kind, Reader.MaxBytes);
  if (::testing::Test::HasFatalFailure()) return;
  const std::string said = Reader.Read();
  std::string words = RefusalWords(Kind, Reader.MaxBytes);
  // A reader's own words replace the common ones; the two are not both looked for.
  if (Kind == SpecialFile::Folder && Reader.FolderWords != nullptr) words = Reader.FolderWords;
  if (Kind == SpecialFile::Oversized && Reader.OversizedWords != nullptr) words = Reader.OversizedWords;
  if (Reader.NamesFile) {
    EXPECT_NE(said.find(Reader.File), std::string::npos) << said;
  }
  EXPECT_FALSE(said.empty()) << "taken without a word";
  EXPECT_NE(said.find(words), std::string::npos) << said;
}

}  // namespace mirvo::test
