// Record files: CR LF after every record, failures reported, and a write-read round trip.
#include "common/record_file.h"

#include "common/free_format_reader.h"
#include "common/fortran_io_error.h"
#include "tests/support/test_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace mirvo::fio {
namespace {

class RecordFileTest : public test::TempFolderTest {};

TEST_F(RecordFileTest, EveryRecordEndsWithCrLf) {
  RecordFile file("out.txt");
  file.Write(FreeRecord().Text("Tessal"));
  file.Empty();
  file.Write(Record().X(2).I(5, 3));
  file.Close();
  EXPECT_EQ(test::ReadFile("out.txt"), " Tessal\r\n\r\n    5\r\n");
}

TEST_F(RecordFileTest, WrittenValuesReadBack) {
  const double values[] = {0.1, -2.5e-7, 1e300, 3.0};
  {
    RecordFile file("round.dat");
    FreeRecord record;
    for (double v : values) record.Real(v);
    file.Write(record);
    file.Write(Record().F(values[0], 12, 7).ES(values[1], 14, 6));
  }  // closed by the destructor
  FreeFormatReader reader = FreeFormatReader::FromFile("round.dat", 1 << 20);
  double a, b, c, d;
  reader.Read(a, b, c, d);
  EXPECT_EQ(a, values[0]);
  EXPECT_EQ(b, values[1]);
  EXPECT_EQ(c, values[2]);
  EXPECT_EQ(d, values[3]);
  reader.Read(a, b);
  EXPECT_EQ(a, 0.1);
  EXPECT_DOUBLE_EQ(b, -2.5e-7);
}

TEST_F(RecordFileTest, UncreatableFileIsAnOpenFailure) {
  try {
    RecordFile file("no_such_folder/out.txt");
    FAIL();
  } catch (const FortranIoError& e) {
    EXPECT_EQ(e.kind(), FortranIoError::Kind::OpenFailed);
    EXPECT_NE(std::string(e.what()).find("no_such_folder/out.txt"), std::string::npos);
  }
}

// Written whole: until Close the file of the name stays as it was (for good when the records are
// dropped), and no temporary is left either way.
TEST_F(RecordFileTest, WhenCompleteReplacesTheFileWholeAtCloseOnly) {
  test::WriteFile("RLV.idx", "an earlier run's file\r\n");
  const auto names = [] {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(".")) found.push_back(entry.path().filename());
    return found;
  };
  {
    RecordFile dropped("RLV.idx", Replace::WhenComplete);
    dropped.Write(FreeRecord().Text("_NumberOfReflections"));
  }
  EXPECT_EQ(test::ReadFile("RLV.idx"), "an earlier run's file\r\n");
  RecordFile file("RLV.idx", Replace::WhenComplete);
  file.Write(FreeRecord().Text("_NumberOfReflections"));
  file.Write(Record().X(2).I(4, 7));
  EXPECT_EQ(test::ReadFile("RLV.idx"), "an earlier run's file\r\n");
  file.Close();
  EXPECT_EQ(test::ReadFile("RLV.idx"), " _NumberOfReflections\r\n        4\r\n");
  EXPECT_EQ(names(), std::vector<std::string>{"RLV.idx"});
  EXPECT_THROW(RecordFile("no_such_folder/RLV.idx", Replace::WhenComplete), FortranIoError);
}

// A file of the name that may not be written is refused when the file is made, saying why, and
// kept.
TEST_F(RecordFileTest, AReadOnlyFileIsRefusedAndKept) {
  test::WriteFile("RLV.idx", "an earlier run's file\r\n");
  ASSERT_EQ(::chmod("RLV.idx", 0444), 0);
  try {
    RecordFile file("RLV.idx", Replace::WhenComplete);
    ADD_FAILURE() << "made";
  } catch (const FortranIoError& e) {
    EXPECT_EQ(e.kind(), FortranIoError::Kind::OpenFailed);
    EXPECT_EQ(std::string(e.what()), "Cannot create RLV.idx: 'RLV.idx' is read-only.");
  }
  EXPECT_EQ(test::ReadFile("RLV.idx"), "an earlier run's file\r\n");
}

TEST(RecordWriter, ConsoleRecordsMayEndWithLfAndFailedStreamsAreReported) {
  std::ostringstream out;
  RecordWriter console(out, LineEnd::Lf, "console");
  console.Write(" Enter filename : ");
  EXPECT_EQ(out.str(), " Enter filename : \n");
  out.setstate(std::ios::badbit);
  EXPECT_THROW(console.Write("x"), FortranIoError);
}

}  // namespace
}  // namespace mirvo::fio
