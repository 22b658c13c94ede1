/*
 * Turns the marked lines into a lattice and an orientation by running outside programs that
 * exchange files in the program folder. The click handler carries the whole path: it clears old
 * results, writes the converter's inputs, runs converter and indexer, lets the user pick a
 * candidate, reads that candidate's basis and cell, and may run the symmetry program before
 * handing the result over. The helpers show their own message on failure and return false or
 * nothing, so a caller only has to stop. The working copy is touched by the last step alone, which
 * is why an earlier failure can say that nothing was changed.
 */
#include "workflow/abinitio_indexing.h"

#include "common/atomic_file.h"
#include "common/current_folder.h"
#include "common/exchange_files.h"
#include "workflow/abinitio_files.h"
#include "workspace/marked_lines.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace mirvo::workflow {
namespace {

// Each text is the second half of a sentence that RunChild starts with the program's role, as in
// "The converter Grenlap ended with exit status 3". It therefore has no capital and no full stop.
std::string OutcomeText(const ProcessResult& r) {
  switch (r.outcome) {
    case ProcessOutcome::Finished:
      return "ended with exit status " + std::to_string(r.exitCode);
    case ProcessOutcome::TimedOut:
      return "did not finish within the time limit and was stopped";
    case ProcessOutcome::Crashed:
      return "stopped abnormally";
    case ProcessOutcome::Abandoned:
      return "was stopped because the program is closing";
    case ProcessOutcome::FailedToStart:
      return "could not be started";
  }
  // Reached only by a value outside the cases above. The switch has no default label, so a
  // compiler that warns of unhandled enumerators can point here when one is added.
  return "failed";
}

// The program's name without the ".exe" of its Windows name.
std::string ProgramName(const std::string& program) {
  // "Tessal.exe" gives "Tessal". The comparison is case-sensitive, so "TESSAL.EXE" stays as it is,
  // and so does a bare ".exe", which has no name in front.
  return program.size() > 4 && program.compare(program.size() - 4, 4, ".exe") == 0
             ? program.substr(0, program.size() - 4)
             : program;
}

}  // namespace

std::string CellsBoxText(const std::string& InputCell, const std::string& ConventionalCell) {
  return "  The cells are :   " + InputCell + "   and   " + ConventionalCell + "   Conventional cell will be used.  ";
}

// The neighbours are kept as a pointer because SetNeighbours may exchange them later; the other
// three are bound for life. All of them are borrowed and must outlive this object.
AbInitioIndexing::AbInitioIndexing(ProgramState& State, PlatformServices& Services, ModuleShell& Shell,
                                   AbInitioNeighbours& Neighbours)
    : state_(State), services_(Services), shell_(Shell), neighbours_(&Neighbours) {}

void AbInitioIndexing::Warn(const std::string& text) {
  ShowWarning(services_, WarningSound::None(), text, kWarningTitle, MessageButtons::Ok, MessageIcon::None);
}

std::string AbInitioIndexing::PathOf(const std::string& name) const {
  return (std::filesystem::path(shell_.ProgramFolder()) / name).string();
}

void AbInitioIndexing::DeleteExchangeFile(const std::string& name) {
  std::error_code ignored;  // a file that is not there is no error
  std::filesystem::remove(PathOf(name), ignored);
}

bool AbInitioIndexing::WriteFile(const std::string& name, const std::string& text) {
  try {
    WriteFileAtomically(PathOf(name), text);
    return true;
  } catch (const std::system_error&) {
  }
  Warn("The file '" + name + "' could not be written in the program folder " + shell_.ProgramFolder() +
       ". Nothing was changed.");
  return false;
}

bool AbInitioIndexing::RunChild(const std::string& program, const std::vector<std::string>& arguments,
                                const std::string& role, const std::vector<std::string>& outputs, RunOutputs& Run) {
  ProcessResult result;
  try {
    result = shell_.ShellAndWait(program, arguments, kWindowMinimised, false);
  } catch (const ProcessError& e) {
    Warn(role + " could not be started: " + e.what() + " Nothing was changed.");
    return false;
  }
  // Called whether the child succeeded or not, and before any output is checked.
  Run.Ended();
  if (!result.Succeeded()) {
    Warn(role + " " + OutcomeText(result) + (result.message.empty() ? "" : " (" + result.message + ")") +
         ". No solution is offered and nothing was changed.");
    return false;
  }
  for (const std::string& name : outputs) {
    // A missing file is sorted out first so that the message can name it; Refusal then judges a
    // file that is there, and an empty text means it is accepted.
    if (Run.Check(PathOf(name)) == OutputAge::Missing) {
      Warn(role + " did not write '" + name + "'. No solution is offered and nothing was changed.");
      return false;
    }
    if (const std::string refusal = Run.Refusal(PathOf(name), ProgramName(program)); !refusal.empty()) {
      Warn(refusal + " No solution is offered and nothing was changed.");
      return false;
    }
  }
  return true;
}

bool AbInitioIndexing::CreateFilesForFalvon_MRV() {
  const int lineCount = std::clamp(state_.CurrentLineCount, 0, kMaxLines);
  std::vector<std::vector<CanvasPoint>> lines;
  // LinePoints counts lines from 1, while LinePointCount in the click handler is indexed from 0.
  for (int i = 1; i <= lineCount; ++i) lines.push_back(LinePoints(state_, i));
  // The && stops after a failed first file, so the user gets one message and not two.
  return WriteFile(kBasDatFvk,
                   BasDatFvkText(state_.CameraLength, state_.Wavelength, state_.PixelSize, state_.PatternSize)) &&
         WriteFile(kKosselLns, KosselLnsText(lines, state_.PixelSize, state_.PatternSize, state_.PatternCenter));
}

bool AbInitioIndexing::WriteLePageJob(const std::string& CellLine) {
  return WriteFile(kLePageInp, LePageJobText(CellLine));
}

core::LatticeParameters AbInitioIndexing::TakeCellFromLePageInput(const std::string& CellLine) const {
  return CellOfCellLine(CellLine);
}

std::optional<LePageListing> AbInitioIndexing::TakeConventionalCell() {
  std::optional<LePageListing> listing;
  try {
    listing = ReadLePageListing(TextItemReader::OpenFile(PathOf(kLePageLis), kLePageListingMaxBytes));
  } catch (const TextReadError& e) {
    RefuseResult(e.what());
    return std::nullopt;
  }
  if (!listing) {
    RefuseResult("'LePage.lis' lacks the transformation matrix or the cells");
    return std::nullopt;
  }
  // Asked before anything reaches the working copy, so Cancel needs no undoing.
  const MessageAnswer answer = AskUser(services_, CellsBoxText(listing->InputCellItem, listing->ConventionalCellItem),
                                       kCellsTitle, MessageButtons::OkCancel);
  if (answer != MessageAnswer::Ok) return std::nullopt;  // the whole step is given up
  return listing;
}

bool AbInitioIndexing::ApplyIndexingSolution(const core::Mat3& D, const core::LatticeParameters& Cell,
                                             const core::Mat3* T) {
  // Cell must belong to the vectors that result: those of D itself without T, those of T D with
  // it. For D with 4, 4, 4 along the axes and T rows (1 1 0), (-1 1 0), (0 0 1), that is 5.657,
  // 5.657, 4 with right angles.
  const SolutionOrError solution = T ? SolutionFromConventional(D, *T, Cell) : SolutionFromBasis(D, Cell);
  if (!solution.Solution) {
    RefuseResult(solution.Error);
    return false;
  }
  neighbours_->SetWorkingSolution(solution.Solution->Lattice, solution.Solution->EulerAngles);
  return true;
}

void AbInitioIndexing::RefuseResult(const std::string& Why) {
  Warn("The result of the indexing cannot be used: " + Why + ". Nothing was changed.");
}

void AbInitioIndexing::cmdAbInitioIndexing_Click() {
  // The converter reads the first 16 lines and drops those of fewer than three points; the
  // indexing program needs four vectors. Refused before any child runs.
  const int lineCount = std::clamp(state_.CurrentLineCount, 0, kMaxLines);
  int usable = 0;
  for (int i = 0; i < std::min(lineCount, kMaxConverterLines); ++i)
    if (state_.LinePointCount[i] >= 3) ++usable;
  if (usable < kMinIndexingLines) {
    Warn(kAbInitioTooFewLinesMessage);
    return;
  }
  if (lineCount > kMaxConverterLines)
    AskUser(services_, kOnlySixteenMessage, "MirvoCalc message!", MessageButtons::Ok, MessageIcon::Information);

  // The indexing's results are read again after the candidate window: they must still be the
  // files its run wrote, not ones another copy in the folder wrote meanwhile.
  RunOutputs indexing;
  {
    // The block ends before the candidate window opens, so this scope covers only the file work
    // and the two child runs, early returns included.
    WaitCursorScope wait(services_);
    // Tessal is given the bare name of its input, and such relative names resolve against the
    // current folder.
    MakeFolderCurrent(shell_.ProgramFolder());
    // Old results must never be offered as new ones.
    for (const char* name : {kRlvIdx, kRlvIdxRes, kLePageInp, kLePageLis}) DeleteExchangeFile(name);
    if (!CreateFilesForFalvon_MRV()) return;
    if (!RunChild("Grenlap.exe", {}, "The converter Grenlap", {kRlvIdx}, indexing)) return;
    if (!RunChild("Tessal.exe", {kRlvIdx}, "The indexing program Tessal", {kRlvIdxRes, kLePageInp}, indexing)) return;
    DeleteExchangeFile(kRlvIdx);
  }

  std::vector<std::string> captions;
  try {
    captions = CandidateCaptions(TextItemReader::OpenFile(PathOf(kLePageInp), kLePageJobMaxBytes));
  } catch (const TextReadError& e) {
    Warn(std::string(e.what()) + " Nothing was changed.");
    return;
  }
  CandidateChoice choice = neighbours_->ShowCandidates(captions);
  // A choice outside the captions counts as none: with three captions, 4 and -1 both become 0. The
  // state is set before the return below, so a cancelled window also clears an earlier choice.
  if (choice.ChosenBasis < 0 || choice.ChosenBasis > static_cast<int>(captions.size())) choice = {};
  state_.ChosenBasis = choice.ChosenBasis;
  state_.RunLePage = choice.ChosenBasis > 0 && choice.RunLePage;
  if (state_.ChosenBasis <= 0) return;

  // "RLV_idx.res" is left in place here; the next run deletes it before it starts.
  const auto cleanUp = [this] {
    DeleteExchangeFile(kLePageInp);
    DeleteExchangeFile(kLePageLis);
  };
  const auto refuse = [&](const std::string& why) {
    RefuseResult(why);
    cleanUp();
  };
  // (A file gone meanwhile is refused by its reading below.)
  for (const char* name : {kRlvIdxRes, kLePageInp})
    if (indexing.Check(PathOf(name)) != OutputAge::Missing)
      if (const std::string refusal = indexing.Refusal(PathOf(name), "Tessal"); !refusal.empty())
        return refuse(refusal.substr(0, refusal.size() - 1));  // without its full stop: the sentence goes on
  // The chosen solution's direct basis and cell line, both read before LePage's job replaces
  // "LePage.inp", so that a solution that cannot be used is refused before anything runs.
  std::optional<core::Mat3> D;
  std::optional<std::string> cellLine;
  try {
    // The same 1-based number selects in both files, so their solutions must stand in the same
    // order: choice 2 takes the second basis here and the second block of "LePage.inp" below.
    D = ReadDirectBasis(TextItemReader::OpenFile(PathOf(kRlvIdxRes), kIdxResultsMaxBytes), state_.ChosenBasis);
    cellLine = ChosenCellLine(TextItemReader::OpenFile(PathOf(kLePageInp), kLePageJobMaxBytes), state_.ChosenBasis);
  } catch (const TextReadError& e) {
    refuse(e.what());
    return;
  } catch (const IndexingFileError& e) {
    refuse(e.what());
    return;
  }
  if (!D) return refuse("'RLV_idx.res' holds no direct basis for solution " + std::to_string(state_.ChosenBasis));
  if (!cellLine) return refuse("'LePage.inp' holds no cell for solution " + std::to_string(state_.ChosenBasis));

  if (state_.RunLePage) {
    if (!WriteLePageJob(*cellLine)) return cleanUp();
    // A record of its own for LePage's run; the earlier one belongs to the converter and the
    // indexer.
    RunOutputs symmetry;
    if (!RunChild("LePage.exe", {}, "The lattice-symmetry program LePage", {kLePageLis}, symmetry)) return cleanUp();
    const std::optional<LePageListing> listing = TakeConventionalCell();
    // Without a listing the user has cancelled or has seen the reason, and the primitive cell is
    // not used as a substitute. A refusal inside ApplyIndexingSolution also shows its own message,
    // so its result is not needed and the clean-up follows either way.
    if (listing) ApplyIndexingSolution(*D, listing->Conventional, &listing->T);
  } else {
    ApplyIndexingSolution(*D, TakeCellFromLePageInput(*cellLine), nullptr);
  }
  cleanUp();
}

}  // namespace mirvo::workflow
