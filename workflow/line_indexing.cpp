/*
 * Turns the marked lines into Euler angles by running three outside programs that hand data on
 * through files in the program folder. The click handler gathers the cone axes, RunChain writes
 * the input files and starts the programs in order, and RunStep judges each one. Failures come
 * back as text, an empty string meaning success, and the handler shows them in one place. One
 * RunOutputs object serves the whole chain and has to exist before the old outputs are deleted.
 * The orientation in the program state is replaced after the search and the choice among its
 * equivalent descriptions are complete.
 */
#include "workflow/line_indexing.h"

#include "common/exchange_files.h"
#include "outside/selmorak/selmorak.h"
#include "workflow/orientation_equivalents.h"
#include "workspace/marked_lines.h"

#include <cmath>
#include <system_error>

namespace mirvo::workflow {

namespace fs = std::filesystem;

namespace {

constexpr double kDegree = core::Pi / 180;

// Drops a lower-case ".exe" for use in messages, so "Pendrax1.exe" gives "Pendrax1". The length
// test comes first because size() - 4 would wrap around for a shorter name.
std::string ProgramName(const std::string& program) {
  return program.size() > 4 && program.compare(program.size() - 4, 4, ".exe") == 0
             ? program.substr(0, program.size() - 4)
             : program;
}

}  // namespace

LineIndexing::LineIndexing(ProgramState& State, core::Canvas* Canvas, PlatformServices& Services, ModuleShell& Shell,
                           ControlPanel& Controls, LineIndexingNeighbours& Neighbours)
    : state_(State),
      canvas_(Canvas),
      services_(Services),
      shell_(Shell),
      controls_(Controls),
      neighbours_(&Neighbours),
      xtilt_(&get_xtilt_based_orient) {}

fs::path LineIndexing::Folder() const { return fs::path(shell_.ProgramFolder()); }

void LineIndexing::Tell(const std::string& text) {
  ShowWarning(services_, WarningSound::None(), text, kWarningTitle, MessageButtons::Ok, MessageIcon::None);
}

void LineIndexing::Warn(const std::string& text) {
  ShowWarning(services_, WarningSound::Sound4(shell_, state_.BeepOn), text, kWarningTitle, MessageButtons::Ok,
              MessageIcon::Exclamation);
}

void LineIndexing::Stopped(const std::string& why) {
  Warn("Indexing stopped: " + why + " The orientation was not changed.");
}

LineConeAxes LineIndexing::MarkedLineAxes() {
  std::vector<std::vector<CanvasPoint>> lines;
  for (int line = 1; line <= state_.CurrentLineCount; ++line) lines.push_back(LinePoints(state_, line));
  const LineConeAxes axes = ConeAxesOfLines(lines, DisplayedGeometry(state_), state_.Wavelength);
  // One box for each line left out: three such lines show the same message three times.
  for (std::size_t k = 0; k < axes.LeftOut.size(); ++k) Tell(kStraightConicMessage);
  return axes;
}

void LineIndexing::CreateFilesForFalvon2First() {
  WriteBasisFile(Folder() / kBasisFvk, state_.LatticeBasis);
  WriteSymmetryDat(Folder() / kSymmetryDat, state_.LaueGroup);
}

// Needs the output files of the first two programs, so it has to follow their run. The operations
// that WriteJob returns are not used here.
void LineIndexing::CreateFilesForFalvon2Second() { WriteJob(MarkedLineAxes()); }

// Both input files are read before the job is written, so a reader that throws leaves no new job
// file.
std::vector<core::Mat3> LineIndexing::WriteJob(const LineConeAxes& axes) {
  OrientationJobData job;
  job.LatticeBasis = state_.LatticeBasis;
  job.Families = ReadReflectsFile(Folder() / kReflectsFvk);
  job.Operations = ReadSymmetryPrp(Folder() / kSymmetryPrp);
  job.IndexingStrategy = state_.IndexingStrategy;
  job.IndexingP1 = state_.IndexingP1;
  job.IndexingP2 = state_.IndexingP2;
  job.Axes = axes.Axes;
  WriteOrientationJob(Folder() / kFalvon2Fv2, job);
  return job.Operations;
}

std::string LineIndexing::RunStep(const std::string& program, const std::vector<std::string>& arguments,
                                  const char* output, RunOutputs& Chain) {
  const std::string name = ProgramName(program);
  ProcessResult result;
  try {
    result = shell_.ShellAndWait(program, arguments, kWindowMinimised, false);
  } catch (const ProcessError& e) {
    return name + " cannot be started (" + e.what() + ").";
  }
  // Noted before the output check below, because a file counts as the chain's when it was written
  // between the chain's start and the end of a program.
  Chain.Ended();
  switch (result.outcome) {
    case ProcessOutcome::Finished:
      if (result.exitCode != 0) return name + " ended with exit status " + std::to_string(result.exitCode) + ".";
      break;
    case ProcessOutcome::TimedOut:
      return name + " did not finish within the time limit.";
    default:
      return name + " did not finish normally" + (result.message.empty() ? "" : " (" + result.message + ")") + ".";
  }
  // An exit status of 0 is not enough: the output file must also belong to this chain.
  return Chain.Refusal(Folder() / output, name);
}

std::string LineIndexing::RunChain(const LineConeAxes& axes, OrientationSearchResult& result,
                                   std::vector<core::Mat3>& operations) {
  // Either of the first two programs may write either of their two files: both are the chain's
  // when written between its start and the end of the second.
  RunOutputs chain;
  std::error_code error;
  for (const char* stale : {kSymmetryPrp, kReflectsFvk, kFalvon2Fv2Res}) {
    // Removing a file that does not exist sets no error, so a first run in a fresh folder passes.
    fs::remove(Folder() / stale, error);
    if (error) return "the old \"" + std::string(stale) + "\" cannot be deleted (" + error.message() + ").";
  }
  try {
    CreateFilesForFalvon2First();
    if (std::string failure = RunStep("Pendrax1.exe", {}, kSymmetryPrp, chain); !failure.empty()) return failure;
    if (std::string failure = RunStep("Brisolt_2.exe", {}, kReflectsFvk, chain); !failure.empty()) return failure;
    // Checked a second time because Brisolt_2 may have rewritten this file after the check that
    // followed Pendrax1.
    if (std::string failure = chain.Refusal(Folder() / kSymmetryPrp, "Pendrax1"); !failure.empty()) return failure;
    operations = WriteJob(axes);
    if (std::string failure = RunStep("Falvon2.exe", {kFalvon2Fv2}, kFalvon2Fv2Res, chain); !failure.empty())
      return failure;
    result = ReadOrientationResult(Folder() / kFalvon2Fv2Res);
  } catch (const ChainFileError& e) {
    return e.what();
  }
  return "";
}

// Runs the consistency function once for each saved pattern and returns the angles from the
// pattern whose tilt differs most from the current one; on a tie the earlier pattern stays. With a
// current tilt of 10 and saved tilts of 12, -20 and 35 the differences are 2, 30 and 25, so the
// second pattern decides. The misfit is judged over all patterns, and a large one gives a warning
// but does not hold back the result.
core::Vec3 LineIndexing::CheckConsistency(const core::Vec3& found) {
  core::Vec3 chosen = found;
  double largestMisfit = -1, largestTiltDifference = -1;
  // The second component of the normal is taken as the sine of the tilt: 0.5 gives 30 degrees.
  double currentTilt = core::ArcSin(state_.SpecimenNormal[1]) / kDegree;
  for (const CurrentPattern& saved : state_.SavedPatterns) {
    double s1 = saved.CpEulerAngle1, s2 = saved.CpEulerAngle2, s3 = saved.CpEulerAngle3;
    double savedTilt = core::ArcSin(saved.CpNormal2) / kDegree;
    // The function receives pointers, so the current tilt and the found angles are copied afresh
    // for each pattern and no call can alter the input of the next.
    double current = currentTilt;
    core::Vec3 copy = found;
    double misfit = 0;
    xtilt_(&s1, &s2, &s3, &savedTilt, &copy[0], &copy[1], &copy[2], &current, &misfit);
    const double difference = std::fabs(savedTilt - currentTilt);
    if (misfit > largestMisfit) largestMisfit = misfit;
    if (difference > largestTiltDifference) {
      largestTiltDifference = difference;
      chosen = copy;
    }
  }
  if (largestMisfit > kConsistencyLimit) Tell(kInconsistentMessage);
  return chosen;
}

void LineIndexing::cmdIndexLines_Click() {
  if (canvas_) {
    canvas_->SetDrawColour(state_.ColorDetected);
    canvas_->SetFillColour(state_.ColorDetected);
  }
  std::error_code error;
  // The current folder belongs to the whole process and is not set back here.
  fs::current_path(Folder(), error);
  if (error) {
    Stopped("the program folder cannot be made the current folder (" + error.message() + ").");
    return;
  }
  const LineConeAxes axes = MarkedLineAxes();
  // A single axis would leave the rotation about it undetermined. The boxes for lines left out
  // have already been shown by now.
  if (axes.Axes.size() < 2) {
    Warn(kTooFewLinesMessage);
    return;
  }

  const core::Vec3 inUse = state_.EulerAngles;
  OrientationSearchResult result;
  std::vector<core::Mat3> operations;
  std::string failure;
  {
    // The inner block ends the wait cursor before a message box can open.
    WaitCursorScope hourglass(services_);
    failure = RunChain(axes, result, operations);
  }
  if (!failure.empty()) {
    Stopped(failure);
    return;
  }
  // The programs ran properly but the search found nothing, so this is told without the failure
  // text and the orientation stays as it was.
  if (!result.Found) {
    Tell(kNoSolutionMessage);
    return;
  }
  if (state_.BeepOn) shell_.PlaySoundNo(8);

  // The search returns any one of the equivalent descriptions S·G of the orientation; the one
  // nearest the orientation in use is kept, so that a strained lattice stays in the frame it was
  // fitted in. The consistency check then compares over the same descriptions and, when it runs,
  // keeps the one its saved pattern predicts instead (whichever description it is given).
  core::Vec3 R = NearestEquivalentOrientation(result.EulerAngles, inUse, operations);
  if (!state_.SavedPatterns.empty() && neighbours_->OrientConsistencyChecked()) R = CheckConsistency(R);
  // Has to come before DrawSimulation, which is passed no orientation.
  state_.EulerAngles = R;

  controls_.SetEnabled(Control::cmdCorrect_PC_CL, true);
  neighbours_->DrawSimulation(false);
  neighbours_->SetTuningControls(true);
  controls_.SetEnabled(Control::cmdClear, false);
  controls_.SetEnabled(Control::cmdShowHide, false);
  controls_.SetEnabled(Control::cmdSaveCurrentPattern, true);
}

}  // namespace mirvo::workflow
