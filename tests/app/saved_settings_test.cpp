// Every saved setting survives each copy that carries it: the project file written and read back
// into another program state, and the Settings dialog's working copy committed by OK or by Apply
// on every page.
#include "model/saved_settings.h"

#include "app/settings_model.h"
#include "common/linalg_functions.h"
#include "model/platform_services_double.h"
#include "model/program_state.h"
#include "workspace/project_file.h"
#include "workspace/workspace_state.h"

#include <gtest/gtest.h>

#include <array>
#include <charconv>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace mirvo {
namespace {

// A value as text, exactly (the shortest text that reads back to the same bits).
std::string Text(double v) {
  char buffer[32];
  return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, v).ptr);
}
std::string Text(float v) {
  char buffer[32];
  return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, v).ptr);
}
std::string Text(std::int32_t v) { return std::to_string(v); }
std::string Text(std::int16_t v) { return std::to_string(v); }
std::string Text(bool v) { return v ? "true" : "false"; }
template <class T, std::size_t N>
std::string Text(const std::array<T, N>& values) {
  std::string text = "(";
  for (std::size_t i = 0; i < N; ++i) text += (i ? " " : "") + Text(values[i]);
  return text + ")";
}

using FieldTexts = std::vector<std::pair<std::string, std::string>>;

// Appends each value with its name; as many names as values.
template <std::size_t N, class... T>
void Add(FieldTexts& Fields, const char* const (&Names)[N], const T&... Values) {
  static_assert(N == sizeof...(T), "one name for each field");
  std::size_t k = 0;
  (Fields.emplace_back(Names[k++], Text(Values)), ...);
}

// Every field of the saved settings, by name, with its value as text. Each structured binding
// names every field of its group, in order: a field added to a group and not named here stops
// this test from compiling, so that no field escapes it.
FieldTexts Fields(const SavedSettings& s) {
  FieldTexts f;
  const auto& [LatticeBasis, ElementCount, ElementNumbers, AtomCount, AtomXYZ, Occupancy, LaueGroup] =
      static_cast<const CrystalSettings&>(s);
  Add(f, {"LatticeBasis", "ElementCount", "ElementNumbers", "AtomCount", "AtomXYZ", "Occupancy", "LaueGroup"},
      LatticeBasis, ElementCount, ElementNumbers, AtomCount, AtomXYZ, Occupancy, LaueGroup);
  const auto& [StiffnessTensor, ComplianceTensor] = static_cast<const StiffnessSettings&>(s);
  Add(f, {"StiffnessTensor", "ComplianceTensor"}, StiffnessTensor, ComplianceTensor);
  const auto& [MaxMillerIndex, MinIntensityRatio, NumberOfReflections] = static_cast<const SimulationSettings&>(s);
  Add(f, {"MaxMillerIndex", "MinIntensityRatio", "NumberOfReflections"}, MaxMillerIndex, MinIntensityRatio,
      NumberOfReflections);
  const auto& [PixelSize] = static_cast<const DetectorSettings&>(s);
  Add(f, {"PixelSize"}, PixelSize);
  const auto& [IndexingStrategy, IndexingP1, IndexingP2] = static_cast<const IndexingSettings&>(s);
  Add(f, {"IndexingStrategy", "IndexingP1", "IndexingP2"}, IndexingStrategy, IndexingP1, IndexingP2);
  const auto& [MaxDetectedLines, GerigKlein, DiskSize, ColorDetected, ColorSimulated, ColorMarking, BeepOn] =
      static_cast<const MiscellanySettings&>(s);
  Add(f, {"MaxDetectedLines", "GerigKlein", "DiskSize", "ColorDetected", "ColorSimulated", "ColorMarking", "BeepOn"},
      MaxDetectedLines, GerigKlein, DiskSize, ColorDetected, ColorSimulated, ColorMarking, BeepOn);
  return f;
}

std::unique_ptr<ProgramState> Defaults() {
  auto s = std::make_unique<ProgramState>();
  SetDefaults(*s);
  return s;
}

// The start values with every saved setting changed to another value that the Settings dialog
// and the project reader accept. The unit cell is full (16 elements of 128 atoms), so that every
// slot is one that both copies carry; the values are exact in the texts of the project file
// (binary fractions, integers), so that the file gives back the same bits.
std::unique_ptr<ProgramState> EveryFieldChanged() {
  auto s = Defaults();
  s->LatticeBasis = {{{3.25, 0, 0}, {0.5, 4.5, 0}, {0.25, 0.75, 5.125}}};
  EXPECT_TRUE(SetLatticeBasis(*s, s->LatticeBasis));
  s->ElementCount = kMaxElements;
  for (int e = 0; e < kMaxElements; ++e) {
    s->ElementNumbers[e] = 3 + 13 * e;
    s->AtomCount[e] = kMaxAtomsPerElement;
    for (int a = 0; a < kMaxAtomsPerElement; ++a) {
      for (int k = 0; k < 3; ++k) s->AtomXYZ[e][a][k] = static_cast<float>(((e * 128 + a) * 3 + k) % 61) / 64;
      s->Occupancy[e][a] = static_cast<float>((e + a) % 8 + 1) / 8;
    }
  }
  s->LaueGroup = 7;
  Matrix6 C{};
  C[0][0] = C[1][1] = 170000;
  C[2][2] = 180000;
  C[3][3] = C[4][4] = 75000;
  C[5][5] = 76000;
  C[0][1] = C[1][0] = 120000;
  C[0][2] = C[2][0] = C[1][2] = C[2][1] = 110000;
  s->StiffnessTensor = C;
  EXPECT_TRUE(la::InvertGaussJordan(6, C, s->ComplianceTensor));
  s->MaxMillerIndex = 6;
  s->MinIntensityRatio = 0.125f;
  s->NumberOfReflections = 72;
  s->PixelSize = 0.0625;
  s->IndexingStrategy = 1;
  s->IndexingP1 = 2.5f;
  s->IndexingP2 = 4.75f;
  s->MaxDetectedLines = 37;
  s->GerigKlein = 1;
  s->DiskSize = 4;
  s->ColorDetected = RgbToColour(0, 200, 0);
  s->ColorSimulated = RgbToColour(0, 0, 160);
  s->ColorMarking = RgbToColour(30, 60, 90);
  s->BeepOn = true;
  return s;
}

void ThroughTheProjectFile(const ProgramState& From, ProgramState& To) {
  const ProjectReadResult read = ReadProjectText(ProjectFileText(ProjectOf(From)), "every field.mcpr", "/projects");
  ASSERT_TRUE(read.Ok) << (read.Messages.empty() ? std::string() : read.Messages[0].Text);
  ASSERT_TRUE(ApplyProject(To, read.Data));
}

void ThroughSettingsOk(const ProgramState& From, ProgramState& To) {
  SettingsWorkingCopy w;
  CopySettingsIn(From, w);
  RecordingPlatformServices services;
  ASSERT_TRUE(CommitAll(w, To, services));
  EXPECT_TRUE(services.messages.empty());
}

void ThroughSettingsApplyOnEveryPage(const ProgramState& From, ProgramState& To) {
  SettingsWorkingCopy w;
  CopySettingsIn(From, w);
  RecordingPlatformServices services;
  for (int page = 1; page <= 6; ++page)
    ASSERT_TRUE(ApplyPage(static_cast<SettingsPage>(page), w, To, services, OrientationConversions{})) << page;
  EXPECT_TRUE(services.messages.empty());
}

struct SettingsCopy {
  const char* name;
  void (*copy)(const ProgramState& From, ProgramState& To);
  std::set<std::string> notCarried;  // the fields that the copy leaves as the target had them
};

class EverySavedSetting : public ::testing::TestWithParam<SettingsCopy> {};

TEST(EverySavedSetting, TheFixtureChangesEachOfThem) {
  const FieldTexts changed = Fields(*EveryFieldChanged()), start = Fields(*Defaults()), zero = Fields(SavedSettings{});
  ASSERT_EQ(changed.size(), start.size());
  for (std::size_t k = 0; k < changed.size(); ++k) {
    EXPECT_NE(changed[k].second, start[k].second) << changed[k].first;
    EXPECT_NE(changed[k].second, zero[k].second) << changed[k].first;
  }
}

TEST_P(EverySavedSetting, ReachesTheOtherStateThroughTheCopy) {
  const SettingsCopy& c = GetParam();
  const auto from = EveryFieldChanged();
  const auto before = Defaults();
  auto to = std::make_unique<ProgramState>(*before);
  ASSERT_NO_FATAL_FAILURE(c.copy(*from, *to));
  const FieldTexts got = Fields(*to), sent = Fields(*from), kept = Fields(*before);
  for (std::size_t k = 0; k < got.size(); ++k) {
    const bool carried = c.notCarried.count(got[k].first) == 0;
    EXPECT_EQ(got[k].second, carried ? sent[k].second : kept[k].second) << got[k].first;
  }
  // The reciprocal basis goes with the lattice.
  EXPECT_EQ(to->ReciprocalBasis, from->ReciprocalBasis);
}

INSTANTIATE_TEST_SUITE_P(
    Copies, EverySavedSetting,
    ::testing::Values(SettingsCopy{"ProjectFile", ThroughTheProjectFile, {}},
                      // The stiffness dialog, not the Settings dialog, edits the stiffness.
                      SettingsCopy{"SettingsOk", ThroughSettingsOk, {"StiffnessTensor", "ComplianceTensor"}},
                      SettingsCopy{"SettingsApplyOnEveryPage",
                                   ThroughSettingsApplyOnEveryPage,
                                   {"StiffnessTensor", "ComplianceTensor"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mirvo
