/*
 * Handles the buttons and mouse actions of the profile tools: loading and saving profiles, the
 * profile popup, and moving, fitting and erasing marked points. The points live as disks in the
 * shared program state; handlers copy them with Lines, compute on the copy and write it back with
 * ApplyLines. Loading puts a working file in the program folder whose blocks correspond to the
 * marked lines by number, so matching is switched off when that correspondence is lost. The runs
 * read this file afresh, pass through Report and only then change the points, except that erasing
 * happens before its report. The popup leaves its segment, profiles and offset in the state for
 * later dragging and for MovePointAlongNormal.
 */
#include "profiles/profile_matching.h"

#include "common/atomic_file.h"
#include "common/exchange_files.h"
#include "common/rounding.h"
#include "workspace/marked_lines.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <system_error>

namespace mirvo::profiles {
namespace {

constexpr int kLeftButton = 1;
constexpr int kRightButton = 2;

// Strips blanks only; a tab stays and would make StepSize fall back to its default. The second
// search cannot fail, since a non-blank character was found first.
std::string Trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// A whole number of pixels of the profile: held to ±10^9, beyond any picture.
int RoundHalfEven(double v) { return RoundHalfEvenClamped(v, -1000000000, 1000000000); }

// The profile direction m of a segment, or nothing for a segment shorter than 0.01 pixel.
std::optional<PointF> SegmentNormal(const ProfileSegment& s) {
  const float L = SegmentLength(s);
  if (!(L >= 0.01f)) return std::nullopt;
  // The segment (90, 50, 110, 50) has L = 20 and gives m = (0, -1), which points up the screen.
  return PointF{(s[3] - s[1]) / L, -(s[2] - s[0]) / L};
}

}  // namespace

ProfileMatching::ProfileMatching(ProgramState& State, PlatformServices& Services, ModuleShell& Shell,
                                 ControlPanel& Controls, ProfileWorkspace& Workspace, ProfileWindows& Windows)
    : state_(State),
      services_(Services),
      shell_(Shell),
      controls_(Controls),
      workspace_(Workspace),
      windows_(Windows) {}

// ----- Helpers -------------------------------------------------------------------------------

void ProfileMatching::Sound(int n) {
  if (state_.BeepOn) shell_.PlaySoundNo(n);
}

void ProfileMatching::Warn(const std::string& Text, bool WithSound4) {
  ShowWarning(services_, WithSound4 ? WarningSound::Sound4(shell_, state_.BeepOn) : WarningSound::None(), Text,
              kWarningTitle, MessageButtons::Ok, MessageIcon::None);
}

std::string ProfileMatching::WorkFilePath() const { return shell_.ProgramFolder() + kProfileWorkFile; }
std::string ProfileMatching::ScratchFilePath() const { return shell_.ProgramFolder() + kProfileScratchFile; }

// The button's caption is the only store of the step size. The whole text must be a number from 0
// to 10: "7" gives 7, while "7a", "12" or an empty caption give the default 5.
int ProfileMatching::StepSize() const {
  const std::string caption = Trimmed(controls_.Caption(Control::cmdProfileStepSize));
  int step = kDefaultProfileStep;
  const auto r = std::from_chars(caption.data(), caption.data() + caption.size(), step);
  if (r.ec != std::errc() || r.ptr != caption.data() + caption.size() || step < 0 || step > kMaxProfileStep)
    return kDefaultProfileStep;
  return step;
}

MarkedLinesF ProfileMatching::Lines() const {
  MarkedLinesF lines;
  // The stored counts are held to their limits before they index the disks.
  const int count = std::clamp(state_.CurrentLineCount, 0, kMaxLines);
  lines.reserve(count);
  for (int i = 0; i < count; ++i) {
    auto& line = lines.emplace_back();
    const int n = std::clamp(state_.LinePointCount[i], 0, kMaxPoints);
    for (int j = 0; j < n; ++j) {
      const auto& disk = state_.LineDisks[i][j];
      // A missing disk still takes a place, so that indices agree with LineDisks and with the
      // blocks of the working file. Its position (0, 0) counts as off the picture, because
      // PointOnPicture asks for y >= 1.
      line.push_back(disk ? PointF{disk->XCenter(), disk->YCenter()} : PointF{});
    }
  }
  return lines;
}

// Lines must have the shape that Lines() returned, since its indices go straight into LineDisks.
// Places without a disk are passed over.
void ProfileMatching::ApplyLines(const MarkedLinesF& Lines) {
  for (std::size_t i = 0; i < Lines.size(); ++i)
    for (std::size_t j = 0; j < Lines[i].size(); ++j)
      if (const auto& disk = state_.LineDisks[i][j]) {
        disk->SetXCenter(Lines[i][j].X);
        disk->SetYCenter(Lines[i][j].Y);
      }
}

PixelView ProfileMatching::Pixels() const {
  const std::int32_t W = state_.PatternSize[0], H = state_.PatternSize[1];
  // The pixel pointer is handed out only when the buffer holds exactly W times H values; otherwise
  // the view carries a null pointer. W is widened before the product so that it cannot overflow 32
  // bits.
  const bool whole = W > 0 && H > 0 && state_.PixelBuffer.size() == static_cast<std::size_t>(W) * H;
  return {W, H, whole ? state_.PixelBuffer.data() : nullptr};
}

DetectorGeometry ProfileMatching::Geometry() const { return DisplayedGeometry(state_); }

void ProfileMatching::DeleteWorkFile() {
  // Removal is best effort: a file that is absent or in use raises no error and shows no message.
  std::error_code ignored;
  if (!state_.ProfileWorkFile.empty()) {
    const std::filesystem::path work(state_.ProfileWorkFile);
    // A relative name is taken from the program folder rather than the current directory, to match
    // WorkFilePath.
    std::filesystem::remove(work.is_absolute() ? work : std::filesystem::path(shell_.ProgramFolder()) / work, ignored);
  }
}

// ----- The mode and the files ----------------------------------------------------------------

void ProfileMatching::SetProfilesLoaded(bool Enabled) {
  // The flag, the tool buttons and the caption change together here, so other code should not set
  // ProfilesLoaded by itself. No file is touched.
  state_.ProfilesLoaded = Enabled;
  for (Control c : kLoadedTools) controls_.SetEnabled(c, Enabled);
  controls_.SetEnabled(Control::cmdProfileFit, Enabled);
  controls_.SetCaption(Control::cmdGetProfilesLoad, Enabled ? "UnLd" : "Load");
}

void ProfileMatching::mnuRelativeStrain_Click() {
  // The same command opens and closes the frame. Both ways end unloaded, but only closing removes
  // the working file.
  if (!windows_.ProfileFrameShown()) {
    windows_.ShowProfileFrame(true);
    SetProfilesLoaded(false);
    return;
  }
  SetProfilesLoaded(false);
  windows_.ShowProfileFrame(false);
  DeleteWorkFile();
}

void ProfileMatching::cmdGetProfilesMarkers_Click() {
  // The density travels through the state, as the call below takes no argument, so it is set
  // first. Step 5 gives 4 * 5 = 20 extra points per cone.
  state_.MarkDensityExtra = ProfileMarkDensity(StepSize());
  workspace_.MarkPointsFromSimulation();
}

void ProfileMatching::cmdGetProfilesSave_Click() {
  const int index = state_.CurrentPatternIndex;
  // Entry 0 of PatternList serves as the folder, so patterns count from 1 and index 0 means that
  // none is displayed.
  if (index < 1 || index >= static_cast<int>(state_.PatternList.size())) {
    Warn("No pattern is displayed. Open a pattern before saving profiles.");
    return;
  }
  const std::string name = ProfilesFileName(state_.PatternList[0], state_.PatternList[index]);
  try {
    // The whole text is formed before the user is asked or the file is written, so an error while
    // forming it leaves an existing file as it was.
    const std::string text = ProfilesFileText(ProfilesToSave(Lines(), Pixels(), Geometry()));
    // The name is formed from the pattern's, so no dialog has asked about an older file of it.
    if (!MayReplaceFile(services_, name, std::string(), kSaveProfilesTitle)) return;
    WriteFileAtomically(name, text);
  } catch (const ProfilesFileError& e) {
    Warn(e.what(), true);
  } catch (const std::system_error& e) {
    Warn("Error writing file '" + name + "'\r\n" + WriteFailureDescription(e), true);
  }
}

void ProfileMatching::cmdGetProfilesLoad_Click() {
  // While profiles are loaded the button unloads them. The marked points stay.
  if (state_.ProfilesLoaded) {
    DeleteWorkFile();
    SetProfilesLoaded(false);
    return;
  }
  FileDialogRequest request;
  request.folder = state_.PatternList.empty() ? std::string() : state_.PatternList[0];
  request.fileName = "*Profiles.txt";
  request.filter = "Profile files (*Profiles.txt);;All files (*)";
  const std::vector<std::string> chosen = services_.OpenFileDialog(request, false);
  // Cancelled: silent. The dialog reports no other failure, so there is no error to show.
  if (chosen.empty()) return;
  const std::string path = Trimmed(chosen.front());

  // Everything is read and checked before anything changes.
  ProfilesFileContent content;
  try {
    content = ReadProfilesFile(path);
    WriteFileAtomically(WorkFilePath(), WorkingCopyText(content));
  } catch (const ProfilesFileError& e) {
    Warn(e.what(), true);
    return;
  } catch (const std::system_error& e) {
    Warn("Error writing file '" + WorkFilePath() + "'\r\n" + WriteFailureDescription(e), true);
    return;
  }

  state_.ProfileWorkFile = kProfileWorkFile;
  const MarkedLinesF lines = ProfileLinesOf(content);
  core::Canvas* canvas = &workspace_.PatternCanvas();
  // Every count is cleared, not just those of the loaded lines, so that no earlier line keeps
  // points.
  state_.LinePointCount.fill(0);
  state_.CurrentLineCount = static_cast<std::int32_t>(lines.size());
  for (std::size_t n = 0; n < lines.size(); ++n) {
    state_.LinePointCount[n] = static_cast<std::int32_t>(lines[n].size());
    for (std::size_t k = 0; k < lines[n].size(); ++k)
      AddMarkingDisk(state_, static_cast<int>(n) + 1, static_cast<int>(k) + 1, lines[n][k].X, lines[n][k].Y, canvas);
  }
  // No line stays open: a point added to it would have no block in the working file.
  state_.LastLineClosed = true;
  // Enabled only now that both the working file and the marked points come from the same content.
  SetProfilesLoaded(true);
  workspace_.CanvasRedrawAll();
}

void ProfileMatching::RewriteProfilesFile(bool WholeLine) {
  // The namespace function of the same name does the file work for the selected line and point. If
  // it fails, the working file can no longer be taken to match the points, so matching is switched
  // off while the points stay.
  try {
    profiles::RewriteProfilesFile(WorkFilePath(), ScratchFilePath(), WholeLine, state_.SelectedLine,
                                  state_.SelectedPoint);
  } catch (const ProfilesFileError& e) {
    SetProfilesLoaded(false);
    Warn(std::string(e.what()) + " The profiles were unloaded; load them again to go on matching.");
  }
}

// ----- The popup ------------------------------------------------------------------------------

void ProfileMatching::OpenProfilePopup(float X, float Y) {
  const MarkedLinesF lines = Lines();
  // Passed on so that the earlier selection is kept when no point is near enough.
  const LinePoint previous{state_.ProfilePoint[0], state_.ProfilePoint[1]};
  const auto nearest = FindNearestMarkedPoint(lines, X, Y, previous, state_.LeaveOneOut, Geometry());
  if (!nearest) return;
  // Stored ahead of the distance test below, so a click beside a disk still changes the selected
  // point, its segment and its distance without opening the popup.
  state_.ProfilePoint = {static_cast<std::int16_t>(nearest->ProfilePoint.Line),
                         static_cast<std::int16_t>(nearest->ProfilePoint.Point)};
  state_.ProfileSegment = nearest->Geometry.Segment;
  state_.PointConicDistance = nearest->Geometry.PointConicDistance;
  const PointF P = nearest->Geometry.Point;
  const double dx = X - P.X, dy = Y - P.Y;
  // With DiskSize 5 the reach is 6 pixels: a click 4 right and 4 down of the centre passes, as 32
  // <= 36, and one 5 right and 4 down does not, as 41 > 36.
  const double reach = state_.DiskSize + 1;
  if (dx * dx + dy * dy > reach * reach) return;
  // A line without a cone of its own (too few points, or points that fix none) has no profile.
  if (!nearest->Cone) return;

  // 100 stands for no shift, and one unit is a tenth of a pixel.
  state_.ProfileOffset = 100;
  if (state_.ProfilesLoaded) {
    const auto reference =
        ReadReferenceProfile(WorkFilePath(), nearest->ProfilePoint.Line, nearest->ProfilePoint.Point);
    if (!reference) {
      // Cleared so that the curve of the point shown before cannot be taken for this one's.
      state_.ReferenceProfile.fill(0);
      Warn(kNoReferenceMessage);
      return;
    }
    state_.ReferenceProfile = *reference;
  }
  if (state_.BeepOn) services_.Beep();
  const SamplingSquare square = SamplingSquareOf(state_.ProfileSegment);

  // SetUpProfilePopup.
  const PopupPlace place = PopupPlacement(X, Y, state_.PatternSize[0], state_.PatternSize[1]);
  windows_.PlacePopup(place.Left, place.Top);
  controls_.SetVisible(Control::picProfile, true);
  core::Canvas& popup = windows_.PopupCanvas();
  popup.Clear();
  DrawPopupFixedFigures(popup, state_.DiskSize, true);

  // DrawProfilePopup.
  const PixelView pixels = Pixels();
  Profile sampled{};
  // The narrow profile is measured only while no references are loaded, the same condition under
  // which picProfGetAdjustingNew redraws it.
  if (!state_.ProfilesLoaded) {
    SampleProfile(pixels, square, ProfileWidth::Narrow, sampled);
    NormaliseProfile(sampled);
    state_.NarrowProfile = sampled;
    DrawProfileCurve(popup, state_.NarrowProfile, state_.ColorSimulated, state_.DiskSize);
  }
  SampleProfile(pixels, square, ProfileWidth::Wide, sampled);
  NormaliseProfile(sampled);
  // Kept in the state so that dragging can redraw and correlate without sampling the pattern
  // again.
  state_.CurrentProfile = sampled;
  DrawProfileCurve(popup, state_.CurrentProfile, state_.ColorDetected, state_.DiskSize);
  DrawSamplingSquareOnPattern(workspace_.PatternCanvas(), square, state_.ColorSimulated, state_.ColorDetected);
  if (state_.ShowDeviations) DrawConicMark(popup, state_.PointConicDistance, state_.ColorDetected, state_.DiskSize);
  windows_.PopupChanged();
  workspace_.PatternCanvasChanged();
}

void ProfileMatching::picProfGetAdjustingNew(bool MoveVsScroll, float X, float Y) {
  // A point without a tangent has a segment of length 0 and no direction to move in, so its marker
  // stays.
  const auto m = SegmentNormal(state_.ProfileSegment);
  if (!m) return;
  // Only a mouse move renews the mouse part; a wheel turn reuses the last one. The movement is
  // projected on m, so dragging across m changes nothing. Going 12 pixels along m gives shift 12
  // and offset 101.2, which moves the point by 0.12 pixel.
  if (MoveVsScroll)
    state_.ProfileMouseShift = RoundHalfEven(static_cast<double>(X - state_.ProfileDragStartX) * m->X +
                                             static_cast<double>(Y - state_.ProfileDragStartY) * m->Y);
  // Both parts are added in 64 bits so that the sum cannot overflow. The limit of 200 below holds
  // the offset to 80 ... 120, or 2 pixels either way.
  const long long shift = static_cast<long long>(state_.ProfileWheelShift) + state_.ProfileMouseShift;
  // Beyond the range the marker stays; both parts keep their values.
  if (shift > 200 || shift < -200) return;

  core::Canvas& popup = windows_.PopupCanvas();
  const bool loaded = state_.ProfilesLoaded;
  const Profile* reference = loaded ? &state_.ReferenceProfile : nullptr;
  // The old marker is painted over in the background colour while ProfileOffset still holds its
  // position, so this must come before the new offset is stored.
  DrawMarker(popup, state_.ProfileOffset, kPopupBackground, reference, kPopupBackground, state_.DiskSize);
  if (loaded) ClearCorrelationBox(popup);

  state_.ProfileOffset = static_cast<float>(shift / 10.0 + 100);
  // The conic's distance is in pixels and is turned into offset units first. A distance of 0.84
  // lies at 108.4; with the marker at 108 the difference 0.4 rounds to 0 and the marker takes the
  // conic's colour.
  const bool onConic =
      state_.ShowDeviations && RoundHalfEven(10.0 * state_.PointConicDistance + 100 - state_.ProfileOffset) == 0;
  const core::CanvasColour marker = onConic ? state_.ColorDetected : state_.ColorMarking;
  DrawMarker(popup, state_.ProfileOffset, marker, reference, state_.ColorMarking, state_.DiskSize);

  // Painting over the old marker may have cut into the curves, the conic mark and the fixed
  // figures, so they are drawn again.
  if (!loaded) DrawProfileCurve(popup, state_.NarrowProfile, state_.ColorSimulated, state_.DiskSize);
  DrawProfileCurve(popup, state_.CurrentProfile, state_.ColorDetected, state_.DiskSize);
  if (state_.ShowDeviations) DrawConicMark(popup, state_.PointConicDistance, state_.ColorDetected, state_.DiskSize);
  DrawPopupFixedFigures(popup, state_.DiskSize, false);
  if (loaded) {
    const float cc = ProfileCorrelation(state_.CurrentProfile, state_.ReferenceProfile, state_.ProfileOffset);
    // A correlation is at most 1, so a value of 2 or more is not one; the box cleared above then
    // stays empty.
    if (cc < 2) {
      core::CanvasFont font = popup.Font();
      font.family = kPopupFontFamily;
      font.pointSize = kPopupFontPoints;
      popup.SetFont(font);
      popup.Text({80, 186}, CorrelationText(cc));
    }
  }
  windows_.PopupChanged();
}

void ProfileMatching::MovePointAlongNormal() {
  const auto m = SegmentNormal(state_.ProfileSegment);
  if (!m) return;
  const int line = state_.ProfilePoint[0], point = state_.ProfilePoint[1];
  // The selection may be 0/0 or date from before points were erased, so it is checked against the
  // present counts.
  if (line < 1 || line > state_.CurrentLineCount || point < 1 || point > state_.LinePointCount[line - 1]) return;
  const auto& disk = state_.LineDisks[line - 1][point - 1];
  if (!disk) return;
  // Offset 112 gives (112 - 100) / 10 = 1.2 pixels along m. The redraw is left to the caller.
  const double amount = (static_cast<double>(state_.ProfileOffset) - 100) / 10;
  disk->SetXCenter(static_cast<float>(disk->XCenter() + amount * m->X));
  disk->SetYCenter(static_cast<float>(disk->YCenter() + amount * m->Y));
}

// ----- Shifting and fitting -------------------------------------------------------------------

void ProfileMatching::cmdProfileStepSize_MouseDown(int Button) {
  controls_.SetCaption(Control::cmdProfileStepSize,
                       std::to_string(SteppedProfileStep(StepSize(), Button == kLeftButton)));
}

void ProfileMatching::cmdProfileLeftRight_MouseDown(int Index, int Button) {
  MarkedLinesF lines = Lines();
  // Step 5 moves by (5 + 1) / 10 = 0.6 pixel; index 0 with the left button gives -0.6, to the
  // left.
  ShiftPoints(lines, ArrowShift(Index, Button == kLeftButton, StepSize()), 0);
  ApplyLines(lines);
  workspace_.CanvasRedrawAll();
  // Must follow ApplyLines, because the average takes the points from the state again.
  if (windows_.ShowCorrelationChecked()) ShowAverageCorrelation();
}

void ProfileMatching::cmdProfileUpDown_MouseDown(int Index, int Button) {
  MarkedLinesF lines = Lines();
  // Since y points down, the negative shift of index 0 with the left button moves the points up.
  ShiftPoints(lines, 0, ArrowShift(Index, Button == kLeftButton, StepSize()));
  ApplyLines(lines);
  workspace_.CanvasRedrawAll();
  if (windows_.ShowCorrelationChecked()) ShowAverageCorrelation();
}

void ProfileMatching::cmdProfileZRotation_MouseDown(int Button) {
  MarkedLinesF lines = Lines();
  // Step 5 turns by 6 / 2000 = 0.003 radian, which moves a point 500 pixels from the centre by
  // about 1.5 pixels.
  RotatePoints(lines, ProfileRotationAngle(StepSize(), Button == kLeftButton), state_.PatternSize[0],
               state_.PatternSize[1]);
  ApplyLines(lines);
  workspace_.CanvasRedrawAll();
  if (windows_.ShowCorrelationChecked()) ShowAverageCorrelation();
}

void ProfileMatching::cmdProfileFit_MouseDown(int Button) {
  // The right button erases only after a completed fit, so points are judged at their fitted
  // positions.
  if (FitProfiles() && Button == kRightButton) ErasePoorPoints();
}

// Failure stays empty on success; Report relies on this to tell a failed read from a run.
std::optional<ProfilesFileContent> ProfileMatching::ReadWorkFile(std::string& Failure) {
  try {
    return ReadProfilesFile(WorkFilePath());
  } catch (const ProfilesFileError& e) {
    Failure = e.what();
    return std::nullopt;
  }
}

bool ProfileMatching::Report(const std::string& ReadFailure, RunStatus Status) {
  // Checked before Status: after a failed read no run took place and Status still holds its
  // default, Complete, which would pass for success.
  if (!ReadFailure.empty()) {
    SetProfilesLoaded(false);
    Warn(ReadFailure + " The profiles were unloaded; load them again to go on matching.");
    return false;
  }
  switch (Status) {
    case RunStatus::Complete:
      return true;
    // The profiles stay loaded here, since a point off the picture says nothing against the blocks
    // matching the lines.
    case RunStatus::PointOutside:
      Warn(kPointsBeyondScreenMessage);
      return false;
    case RunStatus::Mismatch:
      SetProfilesLoaded(false);
      Warn(kProfilesMismatchMessage);
      return false;
  }
  return false;
}

bool ProfileMatching::FitProfiles() {
  FitRun run;
  std::string failure;
  {
    // The inner block ends the wait cursor before any message is shown.
    WaitCursorScope wait(services_);
    Sound(8);
    // The run works on a copy of the points. Step 5 searches 20 + 3 * 5 = 35 samples, 3.5 pixels,
    // to either side.
    if (const auto references = ReadWorkFile(failure))
      run = profiles::FitProfiles(Lines(), *references, Pixels(), Geometry(), StepSize(),
                                  windows_.GridSearchSelected() ? FitMethod::GridSearch : FitMethod::GoldenSection);
  }
  // Must come before ApplyLines, because Moved is filled only by a complete run.
  if (!Report(failure, run.Status)) return false;
  ApplyLines(run.Moved);
  workspace_.CanvasRedrawAll();
  // AverageText divides by the count, so zero is handled first.
  if (run.Count == 0) {
    Warn(kNoAverageMessage);
  } else if (run.OffPicture) {
    Warn(kProfilesBeyondScreenMessage + AverageText(run.Sum, run.Count));
  } else {
    controls_.SetCaption(Control::lblCoordinates, AverageText(run.Sum, run.Count));
  }
  // Also true when no point had a correlation, so the right button still goes on to erase, and
  // such points count as poor.
  return true;
}

bool ProfileMatching::ShowAverageCorrelation() {
  AverageRun run;
  std::string failure;
  {
    WaitCursorScope wait(services_);
    // The average is taken at the points' present places, so the popup's offset goes back to no
    // shift.
    state_.ProfileOffset = 100;
    if (const auto references = ReadWorkFile(failure))
      run = AverageCorrelation(Lines(), *references, Pixels(), Geometry());
  }
  if (!Report(failure, run.Status)) return false;
  if (run.Count == 0)
    Warn(kNoAverageMessage);
  else
    controls_.SetCaption(Control::lblCoordinates, AverageText(run.Sum, run.Count));
  return true;
}

bool ProfileMatching::ErasePoorPoints() {
  PoorPointsRun run;
  std::string failure;
  int erasedPoints = 0, erasedLines = 0;
  {
    WaitCursorScope wait(services_);
    state_.ProfileOffset = 100;
    Sound(8);
    if (const auto references = ReadWorkFile(failure)) run = FindPoorPoints(Lines(), *references, Pixels(), Geometry());
    // Repeats the conditions of Report, which is called only after the wait cursor has ended.
    if (failure.empty() && run.Status == RunStatus::Complete) {
      // The working file no longer matches the points once they are erased.
      SetProfilesLoaded(false);
      for (std::size_t i = 0; i < run.Delete.size(); ++i) {
        // The kept disks close up in place. As kept never passes j, no disk is overwritten before
        // it is read: with only the second of three points poor, the third moves to the second
        // place and the count becomes 2.
        int kept = 0;
        for (std::size_t j = 0; j < run.Delete[i].size(); ++j) {
          state_.PointDeviation[i][j] = run.Deviation[i][j];
          const std::shared_ptr<Disk> disk = state_.LineDisks[i][j];
          // Set for kept disks as well, which clears a mark left from before.
          if (disk) disk->SetDelete(run.Delete[i][j]);
          if (run.Delete[i][j]) {
            ++erasedPoints;
            continue;
          }
          state_.LineDisks[i][kept++] = disk;
        }
        state_.LinePointCount[i] = kept;
      }
      // The first short line goes until every line has 5 points or more; the last line takes
      // the freed place, so the search starts again from the first line.
      // A deletion that removes no line ends the search instead of repeating it for ever.
      for (bool again = true; again;) {
        again = false;
        for (int i = 1; i <= state_.CurrentLineCount; ++i) {
          if (state_.LinePointCount[i - 1] > 4) continue;
          // Both counts are noted first because the deletion changes them. The points are those
          // left after the poor ones went, so none is counted twice.
          const int lines = state_.CurrentLineCount, points = state_.LinePointCount[i - 1];
          state_.SelectedLine = i;
          workspace_.DeleteMarkedPoint(true);
          // Leaves the inner loop with again still false, which ends the outer one as well.
          if (state_.CurrentLineCount >= lines) break;
          erasedPoints += points;
          erasedLines += 1;
          again = true;
          break;
        }
      }
    }
  }
  if (!Report(failure, run.Status)) return false;
  workspace_.CanvasRedrawAll();
  AskUser(
      services_,
      "The number of erased disks/conics is " + std::to_string(erasedPoints) + "/" + std::to_string(erasedLines) + ".",
      kProfileMessageTitle, MessageButtons::Ok);
  return true;
}

}  // namespace mirvo::profiles
