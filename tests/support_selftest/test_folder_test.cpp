#include "tests/support/test_folder.h"

#include <filesystem>

namespace fs = std::filesystem;
using mirvo::test::TempFolderTest;

// Parallel cases rely on every case starting in its own empty current folder.
TEST_F(TempFolderTest, StartsInAnEmptyPrivateFolder) {
  EXPECT_EQ(fs::current_path(), Folder());
  EXPECT_TRUE(fs::is_empty(Folder()));
  mirvo::test::WriteFile("probe.txt", "a\r\nb");
  EXPECT_EQ(mirvo::test::ReadFile("probe.txt"), "a\r\nb");
}
