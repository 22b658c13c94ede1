// Making a folder current: a folder that can be entered becomes the current folder; one that
// cannot (missing, or a file) is refused with a message naming it, and the current folder stays.
#include "common/current_folder.h"

#include "tests/support/test_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace mirvo {
namespace {

namespace fs = std::filesystem;

class CurrentFolder : public test::TempFolderTest {};

TEST_F(CurrentFolder, AFolderThatExistsBecomesCurrent) {
  fs::create_directory(Folder() / "program folder");
  MakeFolderCurrent(Folder() / "program folder");
  EXPECT_TRUE(fs::equivalent(fs::current_path(), Folder() / "program folder"));
}

TEST_F(CurrentFolder, AFolderThatCannotBeEnteredIsRefusedAndTheCurrentFolderStays) {
  test::WriteFile(Folder() / "a file", "x");
  for (const fs::path& refused : {Folder() / "gone", Folder() / "a file"}) {
    const fs::path current = fs::current_path();
    try {
      MakeFolderCurrent(refused);
      ADD_FAILURE() << refused << " was entered";
    } catch (const CurrentFolderError& e) {
      EXPECT_NE(std::string(e.what()).find("\"" + refused.string() + "\""), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("cannot be made the current folder"), std::string::npos) << e.what();
    }
    EXPECT_EQ(fs::current_path(), current);
  }
}

}  // namespace
}  // namespace mirvo
