// The question before a save replaces a file its dialog did not name: asked only for a file of
// that name that is there, never for the name the dialog asked about, and "No" forbids the write.
#include "model/platform_services.h"

#include "model/platform_services_double.h"
#include "tests/support/test_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace mirvo {
namespace {

namespace fs = std::filesystem;

enum class There { Nothing, File, Folder };

struct ReplaceCase {
  const char* name;
  There there;                          // what stands under the name the save writes, "pattern.bmp"
  const char* asked;                    // the name the dialog returned (empty: no dialog)
  std::optional<MessageAnswer> answer;  // to the question; none: no question is asked
  bool mayWrite;
};

void PrintTo(const ReplaceCase& c, std::ostream* os) { *os << c.name; }

class ReplaceQuestion : public test::TempFolderTest, public ::testing::WithParamInterface<ReplaceCase> {};

TEST_P(ReplaceQuestion, IsAskedOnlyForAFileTheDialogDidNotName) {
  const ReplaceCase& c = GetParam();
  const fs::path path = Folder() / "pattern.bmp";
  if (c.there == There::File) test::WriteFile(path, "BM");
  if (c.there == There::Folder) fs::create_directory(path);
  RecordingPlatformServices services;
  if (c.answer) services.messageAnswers.push_back(*c.answer);
  const std::string asked = *c.asked == '\0' ? std::string() : (Folder() / c.asked).string();
  EXPECT_EQ(MayReplaceFile(services, path.string(), asked, "Save pattern as"), c.mayWrite);
  EXPECT_EQ(services.Unscripted(), 0);
  ASSERT_EQ(services.messages.size(), c.answer ? 1u : 0u);
  if (!c.answer) return;
  EXPECT_EQ(services.messages[0].title, "Save pattern as");
  EXPECT_EQ(services.messages[0].text, "pattern.bmp already exists.\nDo you want to replace it?");
  EXPECT_EQ(services.messages[0].buttons, MessageButtons::YesNo);
  EXPECT_EQ(services.messages[0].icon, MessageIcon::Exclamation);
  EXPECT_EQ(services.messages[0].defaultAnswer, MessageAnswer::No);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceQuestion,
    ::testing::Values(
        ReplaceCase{"NoFileOfThatName", There::Nothing, "pattern", std::nullopt, true},
        ReplaceCase{"AFolderOfThatName", There::Folder, "pattern", std::nullopt, true},
        ReplaceCase{"TheNameTheDialogAskedAbout", There::File, "pattern.bmp", std::nullopt, true},
        ReplaceCase{"AFileOfTheCompletedNameAnsweredNo", There::File, "pattern", MessageAnswer::No, false},
        ReplaceCase{"AFileOfTheCompletedNameAnsweredYes", There::File, "pattern", MessageAnswer::Yes, true},
        ReplaceCase{"AFileOfANameFormedWithoutADialog", There::File, "", MessageAnswer::No, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mirvo
