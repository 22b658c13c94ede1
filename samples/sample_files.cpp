/*
 * Turns the two truth sets into the contents of the sample folder. WriteSamples has the reflection
 * list built in a scratch folder, GenerateSet picks the drawn and marked lines of each pattern
 * from it, and WriteSampleFiles renders the pictures, fills the projects and writes the truth
 * text. All of these come from the same GeneratedSet, whose Truth.Patterns, Drawn and Marked share
 * one index. The pictures take the true geometry, the projects the nominal one.
 */
#include "samples/sample_files.h"

#include "common/atomic_file.h"
#include "common/current_folder.h"
#include "common/exchange_files.h"
#include "core/reflection_list.h"
#include "model/settings_ranges.h"
#include "samples/sample_picture.h"

#include <charconv>
#include <stdexcept>
#include <system_error>

namespace mirvo::samples {

namespace fs = std::filesystem;

namespace {

// The shortest text that reads back as the same double, "." as decimal sign.
std::string Num(double v) {
  // 32 characters hold any double in its shortest form (at most 24, as in
  // -2.2250738585072014e-308), so the error code need not be read.
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, v + 0.0);  // no "-0"
  return std::string(buffer, result.ptr);
}

template <typename Values>
std::string Nums(const Values& values) {
  std::string text;
  for (double v : values) text += (text.empty() ? "" : " ") + Num(v);
  return text;
}

// Brings the current folder back (the reflection-list build changes it): Restore() on the normal
// path, which fails when the folder cannot be entered again; the destructor on the way out of an
// error that is already failing the generation.
class CurrentFolderGuard {
 public:
  CurrentFolderGuard() : previous_(fs::current_path()) {}
  ~CurrentFolderGuard() {
    // The error_code overload keeps the destructor from throwing while another exception unwinds,
    // which would end the program.
    std::error_code ignored;
    if (!restored_) fs::current_path(previous_, ignored);
  }
  CurrentFolderGuard(const CurrentFolderGuard&) = delete;
  CurrentFolderGuard& operator=(const CurrentFolderGuard&) = delete;
  void Restore() {
    // Set before the attempt, so that when MakeFolderCurrent throws, the destructor does not try
    // the same folder again.
    restored_ = true;
    MakeFolderCurrent(previous_);
  }

 private:
  fs::path previous_;
  bool restored_ = false;
};

// The one element of the fcc cell, copper, in the reflection request and in the project alike:
// atoms at the origin and the three face centres (fractional), full occupancy.
template <class Crystal>
void SetCopperAtoms(Crystal& c) {
  // A template, because the request and the project are different types with the same member
  // names. Atom 0 is not assigned, so c must arrive with zeros there for it to lie at the origin.
  c.ElementCount = 1;
  c.ElementNumbers[0] = kCopperEntry;
  c.AtomCount[0] = 4;
  c.AtomXYZ[0][1] = {0.0f, 0.5f, 0.5f};
  c.AtomXYZ[0][2] = {0.5f, 0.0f, 0.5f};
  c.AtomXYZ[0][3] = {0.5f, 0.5f, 0.0f};
  for (auto& element : c.Occupancy) element.fill(1.0f);
}

// Describes the nominal, unstrained crystal. SampleProject stores the same index and intensity
// limits, so the list and the projects must change together.
core::ReflectionListRequest CopperRequest() {
  core::ReflectionListRequest request;
  for (int i = 0; i < 3; ++i) request.LatticeBasis[i][i] = kLatticeParameter;
  SetCopperAtoms(request);
  request.MaxMillerIndex = kMaxMillerIndex;
  request.MinIntensityRatio = kMinIntensityRatio;
  request.Wavelength = kWavelength;
  return request;
}

void WriteText(const fs::path& path, const std::string& text) {
  try {
    WriteFileAtomically(path, text);
  } catch (const std::system_error& e) {
    throw std::runtime_error("cannot write " + path.string() + ": " + e.code().message());
  }
}

void Line(std::string& text, const std::string& line) { text += line + "\r\n"; }

// Appends one section of the truth file. Marked is read with the pattern's index n, so it needs an
// entry for every pattern, even an empty one.
void SetTruth(std::string& text, const GeneratedSet& g) {
  const SampleSet& s = g.Truth;
  if (s.PlaneStress) Line(text, "Stress / C11 (specimen frame, 11 22 33 23 13 12) : " + Nums(s.StressOverC11));
  Line(text, "Strain (crystal frame, 11 22 33 23 13 12, tensor shear) : " + Nums(s.CrystalStrain));
  const char* rows[3] = {"a", "b", "c"};
  for (int i = 0; i < 3; ++i)
    Line(text, std::string("Strained lattice vector ") + rows[i] + " (Angstrom) : " + Nums(s.TrueLatticeBasis[i]));
  for (std::size_t n = 0; n < s.Patterns.size(); ++n) {
    const PatternTruth& p = s.Patterns[n];
    const std::string key = "Pattern " + std::to_string(n + 1) + " ";
    Line(text, key + "file : " + p.FileName);
    Line(text, key + "tilts X Y (degrees) : " + Nums(std::array{p.TiltX, p.TiltY}));
    Line(text, key + "specimen normal : " + Nums(p.Normal));
    Line(text, key + "true Euler angles (degrees) : " + Nums(p.TrueEuler));
    Line(text, key + "nominal Euler angles (degrees) : " + Nums(p.NominalEuler));
    Line(text, key + "rotation parameters q (true = nominal R(q)) : " + Nums(p.RotationParameters));
    Line(text, key + "true pattern centre (mm) : " + Nums(p.TruePatternCenter));
    Line(text, key + "nominal pattern centre (mm) : " + Nums(p.NominalPatternCenter));
    Line(text, key + "true camera length (mm) : " + Num(p.TrueCameraLength));
    Line(text, key + "nominal camera length (mm) : " + Num(p.NominalCameraLength));
    Line(text, key + "solver parameters PC x, PC y, CL : " + Nums(p.PatternParameters()));
    Line(text, key + "marked lines : " + std::to_string(g.Marked[n].size()));
  }
}

}  // namespace

std::vector<ListedReflection> SampleReflectionList(const fs::path& F0Table, const fs::path& Scratch) {
  fs::create_directories(Scratch);
  // Overwriting lets a scratch folder from an earlier run be used again; without it copy_file
  // fails on the existing table.
  fs::copy_file(F0Table, Scratch / "f0_WaasKirf.dat", fs::copy_options::overwrite_existing);
  std::string detail;
  {
    CurrentFolderGuard guard;
    const bool built = core::BuildReflectionList(CopperRequest(), Scratch, &detail);
    // Restored before the result is tested, so the folder is back whether or not the list was
    // built. A relative Scratch depends on this too, since the list is read below through that
    // path. If the build throws, the guard's destructor restores instead.
    guard.Restore();
    if (!built) throw std::runtime_error("the sample's reflection list cannot be built: " + detail);
  }
  return ReadListedReflections(Scratch / kListHkl);
}

GeneratedSet GenerateSet(const SampleSet& Truth, const std::vector<ListedReflection>& List) {
  GeneratedSet g;
  g.Truth = Truth;
  const BoxRule& reflections = *FindBoxRule("txtKinematicNumberOfBeams");
  // Each entry stands for the pair g and −g, which are two cones: 150 entries count as 300.
  g.NumberOfReflections = 2 * static_cast<int>(List.size());
  if (BreaksRange(reflections, g.NumberOfReflections))
    throw std::runtime_error("the sample's reflection list has " + std::to_string(g.NumberOfReflections) +
                             " cones, more than the simulation can be asked to draw");
  // Marks are chosen from the drawn lines just added, so they refer to lines on the picture. One
  // push per pattern keeps both vectors in step with Truth.Patterns.
  for (const PatternTruth& p : Truth.Patterns) {
    g.Drawn.push_back(DrawnLines(Truth, p, List, kDrawnLines));
    g.Marked.push_back(MarkLines(p, g.Drawn.back(), kMarkedLines, kMarkedFromStrongestFamily));
  }
  return g;
}

Project SampleProject(const GeneratedSet& Set, bool WithMarks) {
  const SampleSet& s = Set.Truth;
  Project p;
  p.LatticeBasis = s.NominalLatticeBasis;
  SetCopperAtoms(p);
  p.LaueGroup = 1;  // m3m
  p.StiffnessTensor = CopperStiffness();
  p.MaxMillerIndex = kMaxMillerIndex;
  p.MinIntensityRatio = kMinIntensityRatio;
  p.NumberOfReflections = Set.NumberOfReflections;
  p.PixelSize = kPixelSize;
  p.MaxDetectedLines = 0;
  p.GerigKlein = 0;
  p.IndexingStrategy = 2;
  p.IndexingP1 = 3.0f;
  p.IndexingP2 = 3.0f;
  p.DiskSize = 2;
  p.ColorDetected = 255;
  p.ColorSimulated = 128;
  p.ColorMarking = 64;
  p.BeepOn = false;
  // The folder line is not read back (the reader takes the project's own folder), so it stays
  // empty and the files do not depend on where the build lies.
  p.PatternList = {std::string()};
  for (std::size_t n = 0; n < s.Patterns.size(); ++n) {
    const PatternTruth& t = s.Patterns[n];
    // Numbers start at 1. Entry 0 of PatternList is the folder line, so pattern number k is also
    // PatternList[k], and the same number selects its lines in SavedLineData.
    const std::int16_t number = static_cast<std::int16_t>(n + 1);
    std::vector<SavedLine> lines;
    if (WithMarks) {
      for (const MarkedLine& m : Set.Marked[n]) {
        SavedLine line;
        line.Hkl = m.hkl;
        // The scattered points are saved, not the exact ones. The origin moves to the picture
        // centre with y still down: a point 10 pixels right of the centre and 4 above it becomes
        // (10·kPixelSize, −4·kPixelSize).
        for (const PicturePoint& q : m.Marked)
          line.Points.push_back({(q[0] - kPictureSize / 2.0) * kPixelSize, (q[1] - kPictureSize / 2.0) * kPixelSize});
        lines.push_back(std::move(line));
      }
    }
    // The line count must be read here, before lines is moved from below. Without marks it is 0
    // and an empty vector is stored.
    AddSavedPattern(p.SavedPatterns, t.FileName, number, kWavelength, t.NominalCameraLength, t.NominalPatternCenter[0],
                    t.NominalPatternCenter[1], t.NominalEuler[0], t.NominalEuler[1], t.NominalEuler[2], t.Normal[0],
                    t.Normal[1], t.Normal[2], kPictureSize, kPictureSize, static_cast<std::int16_t>(lines.size()));
    p.PatternList.push_back(t.FileName);
    p.SavedLineData.Lines(number) = std::move(lines);
  }
  return p;
}

std::string TruthText(const GeneratedSet& Strain, const GeneratedSet& Stress) {
  std::string text;
  Line(text, "MirvoCalc sample: copper seen in its own Cu K-alpha1 radiation (Kossel patterns).");
  Line(text, "Made by the build (samples/); the pictures are drawn with these values, the projects hold the");
  Line(text, "nominal ones. Frames and signs: see samples/sample_truth.h.");
  Line(text, "");
  Line(text, "Crystal : Cu, fcc, scattering-factor entry " + std::to_string(kCopperEntry));
  Line(text, "Lattice parameter (Angstrom) : " + Num(kLatticeParameter));
  Line(text, "Wavelength (Angstrom) : " + Num(kWavelength));
  Line(text, "Pixel size (mm) : " + Num(kPixelSize));
  Line(text, "Picture size (pixels) : " + std::to_string(kPictureSize) + " " + std::to_string(kPictureSize));
  Line(text, "Stiffness C11 C12 C44 (MPa) : " + Nums(std::array{kC11, kC12, kC44}));
  // The strain set alone is enough here, because MakeSet gives both sets the same specimen angles.
  Line(text,
       "Specimen orientation (Euler angles in the specimen frame, degrees) : " + Nums(Strain.Truth.SpecimenEuler));
  Line(text, "Marked point scatter normal to the line (pixels) : " + Num(kMarkScatter));
  Line(text, "");
  Line(text, std::string("[") + kSampleProject + " " + kMarkedProject + "]");
  SetTruth(text, Strain);
  Line(text, "");
  Line(text, std::string("[") + kStressProject + "]");
  SetTruth(text, Stress);
  return text;
}

void WriteSampleFiles(const fs::path& Output, const GeneratedSet& Strain, const GeneratedSet& Stress) {
  for (const GeneratedSet* g : {&Strain, &Stress})
    for (std::size_t n = 0; n < g->Truth.Patterns.size(); ++n) {
      // The projects store this same file name, so it has to match the picture written here. The
      // two sets have different stems, which keeps their pictures from overwriting one another.
      const PatternTruth& p = g->Truth.Patterns[n];
      WriteGreyBitmap((Output / p.FileName).string(), RenderPicture(p, g->Drawn[n]), kPictureSize, kPictureSize);
    }
  WriteProjectFile((Output / kSampleProject).string(), SampleProject(Strain, false));
  WriteProjectFile((Output / kMarkedProject).string(), SampleProject(Strain, true));
  WriteProjectFile((Output / kStressProject).string(), SampleProject(Stress, true));
  WriteText(Output / kTruthFile, TruthText(Strain, Stress));
}

void WriteSamples(const fs::path& Output, const fs::path& F0Table, const fs::path& Scratch) {
  fs::create_directories(Output);
  // One list serves both sets, because it is built for the nominal crystal and does not depend on
  // the strain.
  const std::vector<ListedReflection> list = SampleReflectionList(F0Table, Scratch);
  WriteSampleFiles(Output, GenerateSet(StrainSample(), list), GenerateSet(StressSample(), list));
}

}  // namespace mirvo::samples
