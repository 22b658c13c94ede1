// Members of the control arrays by index: the member of that name, or a refusal for an index
// outside the array, at the array's end within the enumeration and at its very end.
#include "model/control_names.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

namespace mirvo {
namespace {

struct MemberCase {
  const char* name;
  Control first;
  int index;
  std::optional<Control> member;  // none: refused
};

class ControlArrayMember : public ::testing::TestWithParam<MemberCase> {};

TEST_P(ControlArrayMember, IsTheNamedMemberOrRefused) {
  const MemberCase& c = GetParam();
  if (c.member) {
    EXPECT_EQ(ArrayMember(c.first, c.index), *c.member);
    EXPECT_EQ(std::string(ControlName(*c.member)),
              std::string(ControlName(c.first)).substr(0, ControlName(c.first).size() - 1) + std::to_string(c.index));
  } else {
    EXPECT_THROW(ArrayMember(c.first, c.index), std::out_of_range);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Arrays, ControlArrayMember,
    ::testing::Values(MemberCase{"epsilon_3", Control::cmdTuneEpsilon_0, 3, Control::cmdTuneEpsilon_3},
                      MemberCase{"epsilon_5", Control::cmdTuneEpsilon_0, 5, Control::cmdTuneEpsilon_5},
                      MemberCase{"epsilon_6", Control::cmdTuneEpsilon_0, 6, std::nullopt},
                      MemberCase{"strain_mode_2", Control::optStrainDetType_0, 2, Control::optStrainDetType_2},
                      MemberCase{"strain_mode_3", Control::optStrainDetType_0, 3, std::nullopt},
                      MemberCase{"strain_mode_minus_1", Control::optStrainDetType_0, -1, std::nullopt},
                      MemberCase{"arrow_3", Control::cmdPatternLeftRight_0, 3, Control::cmdPatternLeftRight_3},
                      MemberCase{"arrow_4_past_the_end", Control::cmdPatternLeftRight_0, 4, std::nullopt},
                      MemberCase{"not_member_0", Control::cmdTuneEpsilon_1, 1, std::nullopt},
                      MemberCase{"no_array", Control::cmdClear, 0, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mirvo
