#include "workspace/workspace_state.h"

#include <algorithm>
#include <memory>

namespace mirvo {

std::vector<CurrentPattern> SavedPatternsOf(const ProgramState& State) {
  std::vector<CurrentPattern> out;
  out.reserve(State.SavedPatterns.size());
  for (const auto& p : State.SavedPatterns)
    if (p) out.push_back(*p);
  return out;
}

void SetSavedPatterns(ProgramState& State, const std::vector<CurrentPattern>& Patterns) {
  State.SavedPatterns.clear();
  for (const auto& p : Patterns) State.SavedPatterns.push_back(std::make_shared<CurrentPattern>(p));
}

SavedLineTable SavedLinesOf(const ProgramState& State) {
  SavedLineTable table;
  for (int p = 1; p <= kMaxPatterns; ++p) {
    auto& lines = table.Lines(p);
    const int count = std::clamp(State.SavedLineCount[p - 1], 0, kMaxLines);
    for (int i = 0; i < count; ++i) {
      SavedLine line;
      line.Hkl = State.SavedLineHkl[p - 1][i];
      const int points = std::clamp(State.SavedPointCount[p - 1][i], 0, kMaxPoints);
      for (int j = 0; j < points; ++j) line.Points.push_back(State.SavedPoints[p - 1][i][j]);
      lines.push_back(std::move(line));
    }
  }
  return table;
}

void SetSavedLines(ProgramState& State, const SavedLineTable& Lines) {
  for (int p = 1; p <= kMaxPatterns; ++p) {
    const auto& lines = Lines.Lines(p);
    const int count = std::min<int>(static_cast<int>(lines.size()), kMaxLines);
    State.SavedLineCount[p - 1] = count;
    for (int i = 0; i < count; ++i) {
      State.SavedLineHkl[p - 1][i] = lines[i].Hkl;
      const int points = std::min<int>(static_cast<int>(lines[i].Points.size()), kMaxPoints);
      State.SavedPointCount[p - 1][i] = points;
      for (int j = 0; j < points; ++j) State.SavedPoints[p - 1][i][j] = lines[i].Points[j];
    }
  }
}

Project ProjectOf(const ProgramState& State) {
  Project d;
  d.LatticeBasis = State.LatticeBasis;
  d.ElementCount = State.ElementCount;
  d.ElementNumbers = State.ElementNumbers;
  d.AtomCount = State.AtomCount;
  d.AtomXYZ = State.AtomXYZ;
  d.Occupancy = State.Occupancy;
  d.LaueGroup = State.LaueGroup;
  d.StiffnessTensor = State.StiffnessTensor;
  d.ComplianceTensor = State.ComplianceTensor;
  d.MaxMillerIndex = State.MaxMillerIndex;
  d.MinIntensityRatio = State.MinIntensityRatio;
  d.NumberOfReflections = State.NumberOfReflections;
  d.PixelSize = State.PixelSize;
  d.MaxDetectedLines = State.MaxDetectedLines;
  d.GerigKlein = State.GerigKlein;
  d.IndexingStrategy = State.IndexingStrategy;
  d.IndexingP1 = State.IndexingP1;
  d.IndexingP2 = State.IndexingP2;
  d.DiskSize = State.DiskSize;
  d.ColorDetected = State.ColorDetected;
  d.ColorSimulated = State.ColorSimulated;
  d.ColorMarking = State.ColorMarking;
  d.BeepOn = State.BeepOn;
  d.PatternList = State.PatternList.empty() ? std::vector<std::string>{std::string()} : State.PatternList;
  d.SavedPatterns = SavedPatternsOf(State);
  d.SavedLineData = SavedLinesOf(State);
  return d;
}

void ApplyProject(ProgramState& State, const Project& d) {
  State.LatticeBasis = d.LatticeBasis;
  State.ElementCount = d.ElementCount;
  State.ElementNumbers = d.ElementNumbers;
  State.AtomCount = d.AtomCount;
  State.AtomXYZ = d.AtomXYZ;
  State.Occupancy = d.Occupancy;
  State.LaueGroup = d.LaueGroup;
  State.StiffnessTensor = d.StiffnessTensor;
  State.ComplianceTensor = d.ComplianceTensor;
  State.MaxMillerIndex = d.MaxMillerIndex;
  State.MinIntensityRatio = d.MinIntensityRatio;
  State.NumberOfReflections = d.NumberOfReflections;
  State.PixelSize = d.PixelSize;
  State.MaxDetectedLines = d.MaxDetectedLines;
  State.GerigKlein = d.GerigKlein;
  State.IndexingStrategy = d.IndexingStrategy;
  State.IndexingP1 = d.IndexingP1;
  State.IndexingP2 = d.IndexingP2;
  State.DiskSize = d.DiskSize;
  State.ColorDetected = d.ColorDetected;
  State.ColorSimulated = d.ColorSimulated;
  State.ColorMarking = d.ColorMarking;
  State.BeepOn = d.BeepOn;
  State.PatternList = d.PatternList;
  SetSavedPatterns(State, d.SavedPatterns);
  SetSavedLines(State, d.SavedLineData);
}

}  // namespace mirvo
