#include "workspace/workspace_state.h"

#include <algorithm>
#include <memory>

namespace mirvo {

std::vector<CurrentPattern> SavedPatternsOf(const ProgramState& State) { return State.SavedPatterns; }

void SetSavedPatterns(ProgramState& State, const std::vector<CurrentPattern>& Patterns) {
  State.SavedPatterns = Patterns;
}

SavedLineTable SavedLinesOf(const ProgramState& State) { return State.SavedLineData; }

void SetSavedLines(ProgramState& State, const SavedLineTable& Lines) { State.SavedLineData = Lines; }

Project ProjectOf(const ProgramState& State) {
  Project d;
  CopySettings<SavedSettings>(d, State);
  d.PatternList = State.PatternList.empty() ? std::vector<std::string>{std::string()} : State.PatternList;
  d.SavedPatterns = SavedPatternsOf(State);
  d.SavedLineData = SavedLinesOf(State);
  return d;
}

bool ApplyProject(ProgramState& State, const Project& d) {
  if (!SetLatticeBasis(State, d.LatticeBasis)) return false;
  CopySettings<SavedSettings>(State, d);
  State.PatternList = d.PatternList;
  SetSavedPatterns(State, d.SavedPatterns);
  SetSavedLines(State, d.SavedLineData);
  return true;
}

}  // namespace mirvo
