// The sample folder: the pictures, the projects "Sample.mcpr", "SampleMarked.mcpr" and
// "SampleStress.mcpr", and the truth "Sample_truth.txt".
//
// The projects hold the nominal values (pattern centres, camera lengths and orientations off the
// truth) and the unstrained crystal; the pictures are drawn with the truth. "Sample.mcpr" has no
// marked line; "SampleMarked.mcpr" and "SampleStress.mcpr" have 12 to 16 lines per pattern
// marked along the true cones and saved with their Miller indices. Everything is deterministic.
#pragma once

#include "samples/sample_cones.h"
#include "workspace/project_file.h"

#include <filesystem>
#include <string>
#include <vector>

namespace mirvo::samples {

inline constexpr int kDrawnLines = 26;                // lines on each picture
inline constexpr int kMarkedLines = 16;               // lines marked in each pattern of the marked projects
inline constexpr int kMarkedFromStrongestFamily = 4;  // of them, {111} lines (see MarkLines)

inline constexpr const char* kTruthFile = "Sample_truth.txt";
inline constexpr const char* kSampleProject = "Sample.mcpr";
inline constexpr const char* kMarkedProject = "SampleMarked.mcpr";
inline constexpr const char* kStressProject = "SampleStress.mcpr";

// A sample set with the lines of each of its patterns.
struct GeneratedSet {
  SampleSet Truth;
  std::vector<std::vector<PatternLine>> Drawn;  // per pattern
  std::vector<std::vector<MarkedLine>> Marked;  // per pattern
  // The projects' "Number of reflections": every cone of the list (both members of each entry),
  // so that the simulation draws every line marked, whatever its place in the list.
  int NumberOfReflections = 0;
};

// Builds "List.HKL" for the nominal crystal with the reflection-list library in Scratch (a copy
// of the scattering-factor table F0Table is put there first) and reads it.
std::vector<ListedReflection> SampleReflectionList(const std::filesystem::path& F0Table,
                                                   const std::filesystem::path& Scratch);

// Throws std::runtime_error when the list has more cones than "Number of reflections" can draw.
GeneratedSet GenerateSet(const SampleSet& Truth, const std::vector<ListedReflection>& List);

// The project of a set: crystal, geometry and the nominal values of its patterns; with
// WithMarks the marked lines (points in mm from the image centre, as "Save data" stores them).
Project SampleProject(const GeneratedSet& Set, bool WithMarks);

// The truth of both sets as plain text ("key : values" lines, CR LF).
std::string TruthText(const GeneratedSet& Strain, const GeneratedSet& Stress);

// Writes the pictures of both sets, the three projects and the truth file into the folder Output
// (which must exist).
void WriteSampleFiles(const std::filesystem::path& Output, const GeneratedSet& Strain, const GeneratedSet& Stress);

// Writes the whole sample folder (created when missing) into Output.
void WriteSamples(const std::filesystem::path& Output, const std::filesystem::path& F0Table,
                  const std::filesystem::path& Scratch);

}  // namespace mirvo::samples
