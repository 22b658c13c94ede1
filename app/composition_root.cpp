/*
 * Carries calls from one controller to another. A call enters the Side object its controller was
 * given, goes through root_ to the member that does the work, and returns in the same call, so the
 * controllers need not know each other. They share one ProgramState. Start comes after
 * construction, because Form_Load already reaches the tuning and profile controllers through these
 * forwards.
 */
#include "app/composition_root.h"

#include "app/frm_stiffness.h"
#include "workflow/line_identification.h"
#include "workspace/marked_lines.h"

namespace mirvo {

// Only the three references are bound here; the other members are built by their initializers in
// the order of declaration. Moving a member in the class can break this: tuning_, for example,
// takes its canvas from workspace_, which must exist by then.
CompositionRoot::CompositionRoot(ProgramState& State, PlatformServices& Services, ModuleShell& Shell)
    : state_(State), services_(Services), shell_(Shell) {}

CompositionRoot::~CompositionRoot() = default;

bool CompositionRoot::Start(const std::vector<std::string>& Arguments, const std::string& LaunchFolder) {
  // An error that stops the start-up is shown like a handler's, and the program ends.
  bool started = false;
  // started is set only when Form_Load returns, so an error leaves it false. Form_Load itself
  // gives false when the font check fails or InitSession ends the program.
  guard_.Run([&] { started = form1_.Form_Load(Arguments, LaunchFolder); });
  return started;
}

// ----- The main window -------------------------------------------------------------------------

void CompositionRoot::MainWindowSide::SetTuningControls(bool TuningOn) { root_.tuning_.SetTuningControls(TuningOn); }

void CompositionRoot::MainWindowSide::SetProfilesLoaded(bool Loaded) {
  root_.profiles_.Matching().SetProfilesLoaded(Loaded);
}

void CompositionRoot::MainWindowSide::OpenProject(const std::string& Path) {
  // The project of the command line is a step of its own: its failure leaves the start-up going.
  root_.guard_.Run([&] { root_.workspace_.Workspace().OpenProject(Path); });
}

// Form1 acts on the answer: Discard ends the program without another question, Keep cancels the
// exit, and NothingAtRisk leads to the ordinary exit question.
DiscardAnswer CompositionRoot::MainWindowSide::AskBeforeEnding() {
  return root_.workspace_.Workspace().AskToDiscardWork("Ending the program", true);
}

bool CompositionRoot::MainWindowSide::CreateFilesForFalvon_MRV() { return root_.abInitio_.CreateFilesForFalvon_MRV(); }

// ----- The pattern workspace -------------------------------------------------------------------

void CompositionRoot::WorkspaceSide::SetTuningControls(bool Enabled) { root_.tuning_.SetTuningControls(Enabled); }

void CompositionRoot::WorkspaceSide::DisablePatternSimulation() { root_.tuning_.DisablePatternSimulation(); }

// Form1 shows the warning itself when the build fails, so the caller gets only the result.
bool CompositionRoot::WorkspaceSide::BuildReflectionList() { return root_.form1_.BuildReflectionList(); }

// The qualified call runs the base class's own handling of State; unqualified, it would call this
// override again without end.
void CompositionRoot::WorkspaceSide::SetProfilesLoaded(ProgramState& State, bool Enabled) {
  NeighbourServices::SetProfilesLoaded(State, Enabled);
  root_.profiles_.Matching().SetProfilesLoaded(Enabled);
}

void CompositionRoot::WorkspaceSide::OpenProfilePopup(float X, float Y) {
  root_.profiles_.Matching().OpenProfilePopup(X, Y);
}

void CompositionRoot::WorkspaceSide::picProfGetAdjustingNew(bool MoveVsScroll, float X, float Y) {
  root_.profiles_.Matching().picProfGetAdjustingNew(MoveVsScroll, X, Y);
}

void CompositionRoot::WorkspaceSide::MovePointAlongNormal() { root_.profiles_.Matching().MovePointAlongNormal(); }

void CompositionRoot::WorkspaceSide::RewriteProfilesFile(bool WholeLine) {
  root_.profiles_.Matching().RewriteProfilesFile(WholeLine);
}

bool CompositionRoot::WorkspaceSide::ProfilePopupVisible() const {
  return root_.workspace_.Controls().IsVisible(Control::picProfile);
}

std::optional<std::array<std::int32_t, 3>> CompositionRoot::WorkspaceSide::IdentifyLineReflection(
    const ConeVector& Cone) {
  // "Save data" gives each line the Miller indices of its cone under the current orientation.
  const ProgramState& state = root_.state_;
  // The call fills g as well, but only found and hkl are used here; without a match the result is
  // empty, not indices of zero.
  core::Vec3 g{};
  bool found = false;
  core::Hkl hkl{};
  workflow::IdentifyLineReflection(Cone, g, found, hkl, state.EulerAngles, state.LatticeBasis, state.ReciprocalBasis,
                                   root_.shell_.ProgramFolder());
  if (!found) return std::nullopt;
  return hkl;
}

// ----- Simulation and tuning -------------------------------------------------------------------

void CompositionRoot::TuningSide::CanvasRedrawAll() { root_.workspace_.Workspace().CanvasRedrawAll(); }

void CompositionRoot::TuningSide::EraseAllLineDisks() { root_.workspace_.Workspace().EraseAllLineDisks(); }

// The namespace is needed: the plain name would find this member and hide the free function.
bool CompositionRoot::TuningSide::MarkLineAlongCone(const core::Vec3& Cone) {
  return mirvo::MarkLineAlongCone(root_.state_, Cone, &root_.workspace_.Workspace().Canvas());
}

// Goes through workspaceSide_ and not straight to the matching, so that the base class's part is
// done with the state as well.
void CompositionRoot::TuningSide::ClearProfilesLoaded() { root_.workspaceSide_.SetProfilesLoaded(root_.state_, false); }

// ----- Profile matching ------------------------------------------------------------------------

void CompositionRoot::ProfileSide::CanvasRedrawAll() { root_.workspace_.Workspace().CanvasRedrawAll(); }

void CompositionRoot::ProfileSide::DeleteMarkedPoint(bool WholeLine) {
  root_.workspace_.Workspace().Editor().DeleteMarkedPoint(WholeLine);
}

void CompositionRoot::ProfileSide::MarkPointsFromSimulation() { root_.tuning_.MarkPointsFromSimulation(); }

// This is the same canvas that tuning_ and indexing_ were built with, so their drawing and that of
// the profile tools share one picture.
core::Canvas& CompositionRoot::ProfileSide::PatternCanvas() { return root_.workspace_.Workspace().Canvas(); }

void CompositionRoot::ProfileSide::PatternCanvasChanged() { root_.workspace_.CanvasChanged(); }

// ----- Pattern centre and camera length --------------------------------------------------------

void CompositionRoot::PcClSide::DrawSimulation(bool Overlay) { root_.tuning_.DrawSimulation(Overlay); }

void CompositionRoot::PcClSide::SetTuningControls(bool TuningOn) { root_.tuning_.SetTuningControls(TuningOn); }

void CompositionRoot::PcClSide::CanvasRedrawAll() { root_.workspace_.Workspace().CanvasRedrawAll(); }

// ----- The strain determination ----------------------------------------------------------------

void CompositionRoot::StrainSide::ShowUpdatedGeometry() {
  // Redrawn as a change of the tuning redraws: the simulation when it is on, otherwise the marked
  // lines when they are shown (their cones are fitted with the displayed geometry).
  if (root_.tuning_.SimulationOn())
    root_.tuning_.DrawSimulation(false);
  else if (root_.workspace_.Controls().Caption(Control::cmdShowHide) == "Hide")
    root_.workspace_.Workspace().CanvasRedrawAll();
  // Reached in all cases: with the simulation off and the lines hidden, nothing is redrawn but the
  // change is still announced.
  root_.workspace_.CanvasChanged();
}

// exec returns only when the dialog is closed, so the dialog can live on the stack and is gone
// before its Parent.
void CompositionRoot::StiffnessSide::ShowStiffness(QWidget* Parent) {
  FrmStiffness stiffness(root_.state_, root_.services_, Parent);
  stiffness.exec();
}

}  // namespace mirvo
