// The one reader of whole files, and the common readers built on it (the item reader, the
// free-format reader, the scattering table): a regular file is read byte for byte, through links
// too; a named pipe, a link to a device, a folder and a file beyond the bound are refused unread
// and at once, each refusal naming the file and the reason.
#include "common/whole_file.h"

#include "common/fortran_io_error.h"
#include "common/free_format_reader.h"
#include "common/scattering_table.h"
#include "common/text_item_reader.h"
#include "tests/support/file_modes.h"
#include "tests/support/refused_files.h"
#include "tests/support/test_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <tuple>

namespace mirvo {
namespace {

namespace fs = std::filesystem;
using test::SpecialFile;

class WholeFile : public test::TempFolderTest {};

// What ReadWholeFile says of Path: the text of its failure, "" when it read the file.
std::string Failure(const fs::path& Path, std::uint64_t MaxBytes, WholeFileError::Reason* Why = nullptr) {
  try {
    ReadWholeFile(Path, MaxBytes);
  } catch (const WholeFileError& e) {
    if (Why != nullptr) *Why = e.Why();
    return e.what();
  }
  return {};
}

TEST_F(WholeFile, ReadsARegularFileByteForByteAlsoThroughLinksAndAtItsBound) {
  const std::string bytes("\0line\r\n\xff", 8);
  test::WriteFile("data.bin", bytes);
  EXPECT_EQ(ReadWholeFile("data.bin", bytes.size()), bytes);  // exactly at the bound
  fs::create_symlink("data.bin", "near.lnk");
  fs::create_symlink(Folder() / "near.lnk", "far.lnk");  // a chain, relative and absolute
  EXPECT_EQ(ReadWholeFile("far.lnk", 1 << 20), bytes);
  test::WriteFile("empty.txt", "");
  EXPECT_EQ(ReadWholeFile("empty.txt", 0), "");
}

TEST_F(WholeFile, AMissingOrUnreadableFileIsNoRefusal) {
  WholeFileError::Reason why{};
  EXPECT_EQ(Failure("absent.txt", 100, &why), "'absent.txt' does not exist");
  EXPECT_EQ(why, WholeFileError::Reason::Missing);
  fs::create_symlink("absent.txt", "dangling.lnk");
  EXPECT_EQ(Failure("dangling.lnk", 100, &why), "'dangling.lnk' does not exist");

  test::WriteFile("secret.txt", "x");
  ::chmod("secret.txt", 0);
  test::ModesHold modes;
  if (const int fd = ::open("secret.txt", O_RDONLY | O_CLOEXEC); fd >= 0) {
    ::close(fd);
    GTEST_SKIP() << "modes do not hold here";
  }
  EXPECT_EQ(Failure("secret.txt", 100, &why), "'secret.txt' cannot be read (Permission denied)");
  EXPECT_EQ(why, WholeFileError::Reason::Unreadable);
}

class WholeFileRefusals : public test::TempFolderTest, public ::testing::WithParamInterface<SpecialFile> {};

TEST_P(WholeFileRefusals, NameTheFileAndTheReason) {
  constexpr std::uint64_t kBound = 4096;
  test::MakeSpecialFile("input.txt", GetParam(), kBound);
  try {
    ReadWholeFile("input.txt", kBound);
    ADD_FAILURE() << "read";
  } catch (const WholeFileError& e) {
    EXPECT_TRUE(e.Refused());
    EXPECT_EQ(e.Why(), GetParam() == SpecialFile::Oversized ? WholeFileError::Reason::TooLarge
                                                            : WholeFileError::Reason::NotRegular);
    const std::string expected = GetParam() == SpecialFile::Oversized
                                     ? "'input.txt' is 4097 bytes long, more than the 4096 bytes its format can hold"
                                     : "'input.txt' is " + test::RefusalWords(GetParam(), kBound);
    EXPECT_EQ(std::string(e.what()), expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, WholeFileRefusals, ::testing::ValuesIn(test::kSpecialFiles), test::KindName);

// The common readers through their own interfaces, at bounds of their own.
const test::FileReaderCase kCommonReaders[] = {
    {"ItemReader", "items.txt", 1000,
     [] {
       try {
         TextItemReader::OpenFile("items.txt", 1000);
       } catch (const TextReadError& e) {
         return e.Why() == TextReadError::Reason::CannotOpen && e.Number() == 53 && !e.Refusal().empty()
                    ? std::string(e.what())
                    : std::string("not a refusal: ") + e.what();
       }
       return std::string();
     }},
    {"FreeFormatReader", "records.dat", 1000,
     [] {
       try {
         fio::FreeFormatReader::FromFile("records.dat", 1000);
       } catch (const fio::FortranIoError& e) {
         return e.kind() == fio::FortranIoError::Kind::Refused ? std::string(e.what())
                                                               : std::string("not a refusal: ") + e.what();
       }
       return std::string();
     }},
    // The table's words follow its name, which its callers give; it keeps its word for a folder
    // ("cannot be read (Is a directory)").
    {"ScatteringTable", "f0_WaasKirf.dat", kScatteringTableMaxBytes,
     [] {
       const ScatteringTable table = ReadScatteringTable("f0_WaasKirf.dat");
       if (table.Read()) return std::string();
       return table.ErrorNumber == 53 && table.Records.empty() &&
                      table.Description == "The table " + table.Problem + "."
                  ? table.Problem
                  : "not error 53: " + table.Description;
     },
     "Is a directory", nullptr, false},
};

class CommonReaderRefusals : public test::SpecialFileReaders {};

TEST_P(CommonReaderRefusals, NameTheFileAndTheReason) { ExpectRefused(); }

INSTANTIATE_TEST_SUITE_P(Readers, CommonReaderRefusals,
                         ::testing::Combine(::testing::ValuesIn(kCommonReaders),
                                            ::testing::ValuesIn(test::kSpecialFiles)),
                         test::ReaderAndKindName);

}  // namespace
}  // namespace mirvo
