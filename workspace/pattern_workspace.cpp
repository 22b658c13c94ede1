/*
 * Runs the pattern window: it opens pictures and projects, moves between patterns, saves and
 * restores their data, retouches the displayed picture and starts the external line detection. The
 * shared ProgramState holds the pattern list, settings and marks; the picture, its grey values,
 * the folders searched and a copy of the last project written or opened are kept here. A step that
 * replaces work asks first, then loads the new picture, and only after that changes the current
 * pattern. Showing a listed pattern follows a fixed order: load, set the index, erase the old
 * marks, restore the saved ones. Discard questions compare the marks with the records and the
 * records with the project copy.
 */
#include "workspace/pattern_workspace.h"

#include "common/atomic_file.h"
#include "common/current_folder.h"
#include "core/crystal_math.h"
#include "model/run_outputs.h"
#include "workspace/line_detection.h"
#include "workspace/marked_lines.h"
#include "workspace/pattern_record.h"
#include "workspace/project_file.h"
#include "workspace/workspace_state.h"

#include <QBuffer>
#include <QByteArray>
#include <QLocale>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace mirvo {

namespace {

// The position in this array is the Index that cmdPatternLeftRight_Click receives: 0 previous, 1
// next, 2 first, 3 last. SetArrows relies on the same order.
constexpr Control kArrow[4] = {Control::cmdPatternLeftRight_0, Control::cmdPatternLeftRight_1,
                               Control::cmdPatternLeftRight_2, Control::cmdPatternLeftRight_3};
constexpr Control kOptions[3] = {Control::optStrainDetType_0, Control::optStrainDetType_1, Control::optStrainDetType_2};

// Strips spaces only, not tabs or line ends. A string of nothing but spaces returns early as
// empty, so the second search below has a character to find.
std::string Trim(const std::string& s) {
  const auto b = s.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// The cast to unsigned char is required: std::tolower is undefined for negative values, which a
// plain char can hold for bytes of non-ASCII names.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The open and save dialogs of the workspace show either pictures or projects, with the file
// name proposed as the wildcard of the extension.
enum class DialogFiles { Bitmaps, Projects };

FileDialogRequest DialogRequest(const std::string& title, const std::string& folder, DialogFiles files) {
  const bool bitmaps = files == DialogFiles::Bitmaps;
  FileDialogRequest request;
  request.title = title;
  request.folder = folder;
  request.fileName = bitmaps ? "*.bmp" : "*.mcpr";
  request.filter = bitmaps ? "Bitmap files (*.bmp);;All files (*)" : "MirvoCalc projects (*.mcpr);;All files (*)";
  return request;
}

// The Settings dialog shows and takes back its values with 7 significant digits, so an OK
// without an edit may move them by 5e-7 of their size: that is no change.
bool SameSetting(double a, double b) { return std::abs(a - b) <= 1e-6 * std::max({1.0, std::abs(a), std::abs(b)}); }

// Saved points come back onto the canvas through the detector unit and single-precision disks,
// so a point taken back and saved again may differ by rounding (pixels).
constexpr double kSamePoint = 1e-3;

// Where the picture Name is: in Folder, or, when it is not there, in Other (when given and it
// holds it); Folder when neither does.
std::string PicturePath(const std::string& Folder, const std::string& Other, const std::string& Name) {
  // The error-code form of exists does not throw, so a folder that cannot be examined counts as
  // not holding the picture. The path in Folder is also the answer when both searches fail, so the
  // later load error names that folder.
  const std::string inFolder = Folder + "/" + Name;
  std::error_code ec;
  if (Other.empty() || std::filesystem::exists(inFolder, ec)) return inFolder;
  const std::string inOther = Other + "/" + Name;
  return std::filesystem::exists(inOther, ec) ? inOther : inFolder;
}

// The description of a project's picture that neither of the folders it is looked for in
// holds: the list's folder and Other, one of them the project's own folder and the other the
// folder its "Path" line records. Without another folder, the plain kFileNotFound.
std::string NotFoundIn(const std::string& ListFolder, const std::string& Other, bool OtherIsRecorded) {
  if (Other.empty()) return kFileNotFound;
  // The two folders may have been swapped when the project was opened, so the flag tells which is
  // which; the message must name the project's own folder first in both cases.
  const std::string& own = OtherIsRecorded ? ListFolder : Other;
  const std::string& recorded = OtherIsRecorded ? Other : ListFolder;
  return "File not found in the project's folder '" + own + "' nor in the folder the project records, '" + recorded +
         "'; put the picture into one of them to see it.";
}

}  // namespace

// Takes the picture size in units of kHimetricPerPixel and works in pixels from there. A picture
// of 512 x 512 pixels gives a canvas of 516 x 516 and a middle c of 266, so the navigation
// controls start at 170, 194, 218, 314 and 338. Clear and Show/Hide are placed from the right edge
// instead, at 388 and 436, and the button row lies at 532.
PatternWindowLayout FitPatternWindowToPicture(double Width, double Height) {
  const double K = kHimetricPerPixel;
  PatternWindowLayout l;
  l.CanvasWidth = Width / K + 4;
  l.OuterWidthTwips = (l.CanvasWidth + kCanvasOffset) * K / 1.75 + 100;
  l.CanvasHeight = Height / K + 4;
  l.OuterHeightTwips = (l.CanvasHeight + kCanvasOffset) * K / 1.75 + 1000;
  const double c = l.CanvasWidth / 2 + 8;
  l.FirstLeft = c - 96;
  l.PreviousLeft = c - 72;
  l.PatternLeft = c - 48;
  l.NextLeft = c + 48;
  l.LastLeft = c + 72;
  l.ClearLeft = l.CanvasWidth + 8 - 136;
  l.ShowHideLeft = l.CanvasWidth + 8 - 88;
  l.ButtonsTop = l.CanvasHeight + 8 + 8;
  return l;
}

std::string PatternWindowCaptionPrefix() { return "Mirvo_Calc 1.2" + std::string(17, ' '); }

// Index is 1-based, so the second of three patterns reads "[ b.bmp  ]   ( 2 / 3 )" after the
// prefix.
std::string PatternWindowCaption(const std::string& Name, int Index, int Count) {
  return PatternWindowCaptionPrefix() + "[ " + Name + "  ]   ( " + std::to_string(Index) + " / " +
         std::to_string(Count) + " )";
}

// Appends the extension unless the name already ends in it in any letter case. With ".bmp",
// "a.BMP" stays as it is, "a" and "a." both become "a.bmp", and "a.txt" becomes "a.txt.bmp". The
// result may therefore differ from the name the dialog returned, which is why the callers pass
// both names to MayReplaceFile.
std::string WithExtension(std::string Name, const std::string& Extension) {
  if (Name.size() >= Extension.size() && Lower(Name.substr(Name.size() - Extension.size())) == Lower(Extension))
    return Name;
  if (!Name.empty() && Name.back() == '.') return Name + Extension.substr(1);
  return Name + Extension;
}

// Replaces each value v by 255 - v, so a second call restores an 8-bit indexed or 32-bit picture
// exactly. For an indexed picture the stored indices are inverted and the colour table is left
// alone.
void InvertPicture(QImage& Picture) {
  if (Picture.format() == QImage::Format_Indexed8) {
    for (int y = 0; y < Picture.height(); ++y) {
      uchar* row = Picture.scanLine(y);
      for (int x = 0; x < Picture.width(); ++x) row[x] = static_cast<uchar>(255 - row[x]);
    }
    return;
  }
  // The loop below reads each pixel as one 32-bit QRgb, so another layout has to be converted
  // first. Alpha is carried over unchanged.
  if (Picture.format() != QImage::Format_RGB32 && Picture.format() != QImage::Format_ARGB32)
    Picture = Picture.convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < Picture.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(Picture.scanLine(y));
    for (int x = 0; x < Picture.width(); ++x)
      row[x] = qRgba(255 - qRed(row[x]), 255 - qGreen(row[x]), 255 - qBlue(row[x]), qAlpha(row[x]));
  }
}

// Spreads a grey scale over a blue, green and red ramp, in place. Grey 0 becomes (0, 1, 255) in
// red, green, blue order, 127 becomes (0, 255, 1), 128 becomes (1, 255, 0) and 255 becomes (255,
// 1, 0). Blue is at least 1 for the dark half and 0 for the bright half, and UncolourPicture
// depends on that to tell the halves apart. Pictures that are not in a 32-bit format are left
// untouched.
void ColourPicture(QImage& Picture) {
  if (Picture.format() != QImage::Format_RGB32 && Picture.format() != QImage::Format_ARGB32) return;
  for (int y = 0; y < Picture.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(Picture.scanLine(y));
    for (int x = 0; x < Picture.width(); ++x) {
      const int B = qBlue(row[x]), G = qGreen(row[x]), R = qRed(row[x]);
      const int b = B < 128 ? 255 - 2 * B : 0;
      const int g = 256 - std::abs(2 * G - 255);
      const int r = R >= 128 ? 2 * R - 255 : 0;
      // 256 - |2G - 255| reaches 256 only for a G that no byte holds (127.5); clamp for safety.
      row[x] = qRgba(r, std::min(g, 255), b, qAlpha(row[x]));
    }
  }
}

// Recovers the grey value from the ramp of ColourPicture, using green for the distance from the
// nearer end and blue for the half. Grey 100 was stored with green 201 and blue 55: d = 100 and
// blue is not 0, so v = 100. Grey 200 was stored with green 111 and blue 0: d = 55, so v = 255 -
// 55 = 200.
void UncolourPicture(QImage& Picture) {
  if (Picture.format() != QImage::Format_RGB32 && Picture.format() != QImage::Format_ARGB32) return;
  for (int y = 0; y < Picture.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(Picture.scanLine(y));
    for (int x = 0; x < Picture.width(); ++x) {
      const int B = qBlue(row[x]), G = qGreen(row[x]);
      const int d = (G - 1) / 2;  // truncation toward zero
      // The clamp matters for colours that did not come from ColourPicture; values from its ramp
      // are already within 0 to 255.
      const int v = std::clamp(B == 0 ? 255 - d : d, 0, 255);
      row[x] = qRgba(v, v, v, qAlpha(row[x]));
    }
  }
}

// The editor works on the same state and the same canvas_ as this class, so marks made through it
// and marks restored here end up in one place. The dialogs start in the program folder until a
// project is opened.
PatternWorkspace::PatternWorkspace(ProgramState& State, PlatformServices& Services, ModuleShell& Shell,
                                   ControlPanel& Controls, NeighbourServices& Neighbours)
    : state_(State),
      services_(Services),
      shell_(Shell),
      controls_(Controls),
      neighbours_(Neighbours),
      canvas_(512, 512),
      editor_(State, canvas_, Services, Shell, Controls, Neighbours),
      dialogFolder_(Shell.ProgramFolder()) {}

void PatternWorkspace::Sound(int n) {
  if (state_.BeepOn) shell_.PlaySoundNo(n);
}

// A message without text is a sound alone, as the format check uses for a picture with a side
// below 512 pixels; opening a box for it would show an empty warning.
void PatternWorkspace::Show(const WorkspaceMessage& Message) {
  const WarningSound sound = Message.Beep ? WarningSound::Sound4(shell_, state_.BeepOn) : WarningSound::None();
  if (Message.Text.empty())
    sound.Play(services_);  // a sound without a box
  else
    ShowWarning(services_, sound, Message.Text, Message.Title, MessageButtons::Ok, MessageIcon::None);
}

void PatternWorkspace::Warn(const std::string& Text, const std::string& Title) {
  ShowWarning(services_, WarningSound::Sound4(shell_, state_.BeepOn), Text, Title, MessageButtons::Ok,
              MessageIcon::None);
}

// The view is optional, so the workspace also runs without one; the state changes are complete
// before this call.
void PatternWorkspace::Changed() {
  if (view_) view_->CanvasChanged();
}

void PatternWorkspace::MakeProgramFolderCurrent() { MakeFolderCurrent(shell_.ProgramFolder()); }

std::string PatternWorkspace::PatternPath(int Index) const {
  // Element 0 of the list is the folder and the names start at 1, so the last valid index is the
  // size minus 1. Outside that range the path is empty.
  if (state_.PatternList.empty() || Index < 1 || Index >= static_cast<int>(state_.PatternList.size())) return {};
  return PicturePath(state_.PatternList[0], otherPictureFolder_, state_.PatternList[Index]);
}

// Returns the first record with this file name, the same choice RestorePatternData makes. The
// pointer leads into state_.SavedPatterns, so it must not be kept across a save or any other
// change of that vector.
const CurrentPattern* PatternWorkspace::RecordOf(const std::string& Name) const {
  for (const CurrentPattern& record : state_.SavedPatterns)
    if (record.CpFileName == Name) return &record;
  return nullptr;
}

// Takes the saved pattern back exactly as a restore would and compares the resulting canvas points
// with the displayed ones. Line count, point counts and order must agree, and each coordinate may
// differ by at most kSamePoint. Without a current pattern or a record the answer is false, which
// HasUnsavedMarks then reads as marks that would be lost.
bool PatternWorkspace::MarksMatchRecord() const {
  const int p = state_.CurrentPatternIndex;
  if (p < 1 || p >= static_cast<int>(state_.PatternList.size())) return false;
  std::optional<RestoredPattern> saved;
  try {
    saved = mirvo::RestorePatternData(SavedPatternsOf(state_), SavedLinesOf(state_), state_.PatternList[p],
                                      state_.PixelSize);
  } catch (const std::exception&) {
    return false;  // what was saved cannot be taken back, so the marks are all there is
  }
  const int count = state_.CurrentLineCount;
  if (!saved || static_cast<int>(saved->MarkedLines.size()) != count) return false;
  // LinePoints counts lines from 1, the restored vector from 0.
  for (int i = 1; i <= count; ++i) {
    const std::vector<CanvasPoint> shown = LinePoints(state_, i);
    const std::vector<CanvasPoint>& kept = saved->MarkedLines[static_cast<std::size_t>(i - 1)];
    if (shown.size() != kept.size()) return false;
    // Compared as the disks hold them: far off the picture a single's step is larger than the
    // rounding allowed, and beyond its range a disk holds the largest single.
    for (std::size_t j = 0; j < shown.size(); ++j)
      if (std::abs(shown[j].X - DiskCoordinate(kept[j].X)) > kSamePoint ||
          std::abs(shown[j].Y - DiskCoordinate(kept[j].Y)) > kSamePoint)
        return false;
  }
  return true;
}

// With no marked lines nothing can be lost, so the missing record of a freshly opened pattern does
// not lead to a question.
bool PatternWorkspace::HasUnsavedMarks() const { return state_.CurrentLineCount > 0 && !MarksMatchRecord(); }

// Tells whether writing a project now would leave out something of the displayed pattern. A
// pattern without any record differs even when it has no marks, because its settings are not
// recorded either; no displayed pattern at all means no difference.
bool PatternWorkspace::DisplayedPatternDiffersFromRecord() const {
  const int p = state_.CurrentPatternIndex;
  if (p < 1 || p >= static_cast<int>(state_.PatternList.size())) return false;
  const CurrentPattern* record = RecordOf(state_.PatternList[p]);
  if (record == nullptr) return true;
  // The settings are compared with a tolerance. The picture size is compared exactly, after the
  // same rounding to whole pixels that a restore applies to the recorded size.
  const bool sameGeometry = SameSetting(state_.Wavelength, record->CpWavelength) &&
                            SameSetting(state_.CameraLength, record->CpCameraLength) &&
                            SameSetting(state_.PatternCenter[0], record->CpPatternCenter1) &&
                            SameSetting(state_.PatternCenter[1], record->CpPatternCenter2) &&
                            SameSetting(state_.EulerAngles[0], record->CpEulerAngle1) &&
                            SameSetting(state_.EulerAngles[1], record->CpEulerAngle2) &&
                            SameSetting(state_.EulerAngles[2], record->CpEulerAngle3) &&
                            SameSetting(state_.SpecimenNormal[0], record->CpNormal1) &&
                            SameSetting(state_.SpecimenNormal[1], record->CpNormal2) &&
                            SameSetting(state_.SpecimenNormal[2], record->CpNormal3) &&
                            state_.PatternSize[0] == std::nearbyint(record->CpPatternSize1) &&
                            state_.PatternSize[1] == std::nearbyint(record->CpPatternSize2);
  return !sameGeometry || !MarksMatchRecord();
}

// Compares a record and its lines with the copy taken by NoteWrittenProject. The copy is searched
// by pattern number, not by position, because saving a pattern again moves its record to the end
// of the list. The range check comes first because the number also selects the entry in both line
// tables.
bool PatternWorkspace::IsWritten(const CurrentPattern& Record) const {
  const int p = Record.CpPatternNumber;
  if (p < 1 || p > kMaxSavedPatterns) return false;
  const auto written = std::find_if(writtenPatterns_.begin(), writtenPatterns_.end(),
                                    [p](const CurrentPattern& w) { return w.CpPatternNumber == p; });
  if (written == writtenPatterns_.end() || written->CpFileName != Record.CpFileName ||
      written->CpNumberOfLines != Record.CpNumberOfLines)
    return false;
  const std::pair<double, double> values[] = {{Record.CpWavelength, written->CpWavelength},
                                              {Record.CpCameraLength, written->CpCameraLength},
                                              {Record.CpPatternCenter1, written->CpPatternCenter1},
                                              {Record.CpPatternCenter2, written->CpPatternCenter2},
                                              {Record.CpEulerAngle1, written->CpEulerAngle1},
                                              {Record.CpEulerAngle2, written->CpEulerAngle2},
                                              {Record.CpEulerAngle3, written->CpEulerAngle3},
                                              {Record.CpNormal1, written->CpNormal1},
                                              {Record.CpNormal2, written->CpNormal2},
                                              {Record.CpNormal3, written->CpNormal3}};
  for (const auto& [now, then] : values)
    if (!SameSetting(now, then)) return false;
  if (std::nearbyint(Record.CpPatternSize1) != std::nearbyint(written->CpPatternSize1) ||
      std::nearbyint(Record.CpPatternSize2) != std::nearbyint(written->CpPatternSize2))
    return false;
  const std::vector<SavedLine>& lines = state_.SavedLineData.Lines(p);
  const std::vector<SavedLine>& writtenLines = writtenLines_.Lines(p);
  if (lines.size() != writtenLines.size()) return false;
  // Saved points are in the detector's length unit, so the pixel tolerance is scaled by the pixel
  // size: with 0.05 per pixel, 0.001 pixel becomes 0.00005.
  const double tolerance = kSamePoint * std::abs(state_.PixelSize);  // detector length unit
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].Hkl != writtenLines[i].Hkl || lines[i].Points.size() != writtenLines[i].Points.size()) return false;
    // The comparison is negated so that a NaN coordinate or tolerance counts as a difference and
    // leads to a question rather than to silence.
    for (std::size_t j = 0; j < lines[i].Points.size(); ++j)
      for (int k = 0; k < 2; ++k)
        if (!(std::abs(lines[i].Points[j][k] - writtenLines[i].Points[j][k]) <= tolerance)) return false;
  }
  return true;
}

int PatternWorkspace::UnwrittenSavedPatterns() const {
  return static_cast<int>(std::count_if(state_.SavedPatterns.begin(), state_.SavedPatterns.end(),
                                        [this](const CurrentPattern& record) { return !IsWritten(record); }));
}

bool PatternWorkspace::HasUnwrittenSavedPatterns() const { return UnwrittenSavedPatterns() > 0; }

// Makes the present records and lines the reference for IsWritten. It must be called only when
// state and project file agree: right after a project is applied or after its file has been
// written.
void PatternWorkspace::NoteWrittenProject() {
  writtenPatterns_ = state_.SavedPatterns;
  writtenLines_ = state_.SavedLineData;
}

// Finds out what the action would lose and asks one question naming it all. Patterns says whether
// the saved records are at stake too; moving to another pattern keeps them and passes false. With
// two unwritten records and unsaved marks the text joins both parts with ", and ". The three
// results let a caller distinguish a user who agreed from a case where no question was needed.
DiscardAnswer PatternWorkspace::AskToDiscardWork(const std::string& Action, bool Patterns) {
  const bool marks = HasUnsavedMarks();
  const int unwritten = Patterns ? UnwrittenSavedPatterns() : 0;
  if (!marks && unwritten == 0) return DiscardAnswer::NothingAtRisk;
  std::string lost;
  if (unwritten > 0)
    lost = "the saved data of " + std::to_string(unwritten) + (unwritten == 1 ? " pattern" : " patterns") +
           ", which no project file holds yet (File, Save project as)";
  if (marks) {
    if (!lost.empty()) lost += ", and ";
    lost += "the marked lines of the displayed pattern, which are not saved (Save data)";
  }
  // Anything but Yes, including a closed box, keeps the work.
  return AskUser(services_, Action + " discards " + lost + ".\r\nDiscard them?", "Warning!", MessageButtons::YesNo,
                 MessageIcon::Question) == MessageAnswer::Yes
             ? DiscardAnswer::Discard
             : DiscardAnswer::Keep;
}

bool PatternWorkspace::MayDiscardWork(const std::string& Action, bool Patterns) {
  return AskToDiscardWork(Action, Patterns) != DiscardAnswer::Keep;
}

void PatternWorkspace::ApplyButtons(const PatternButtons& b) {
  controls_.SetVisible(Control::cmdColor, b.ColorVisible);
  controls_.SetEnabled(Control::cmdColor, b.ColorEnabled);
  // Without a caption in b the present one stays. LoadPatternPicture depends on this for a 24-bit
  // picture: the format check sets "C" or "G", and the second set of buttons must not overwrite
  // it.
  if (b.ColorCaption) controls_.SetCaption(Control::cmdColor, *b.ColorCaption);
  controls_.SetCaption(Control::cmdInversion, b.InversionCaption);
  controls_.SetEnabled(Control::cmdInversion, b.InversionEnabled);
}

// At pattern 1 of 3 previous and first are off while next and last are on; with a single pattern
// all four are off.
void PatternWorkspace::SetArrows(int Index, int Count) {
  controls_.SetEnabled(kArrow[0], Index > 1);
  controls_.SetEnabled(kArrow[2], Index > 1);
  controls_.SetEnabled(kArrow[1], Index < Count);
  controls_.SetEnabled(kArrow[3], Index < Count);
}

// ----- Picture loading -----------------------------------------------------------------------

bool PatternWorkspace::LoadPatternPicture(const std::string& Path) { return LoadPatternPicture(Path, true); }

// Loads a picture and makes it the displayed one, or returns false with the old picture, grey
// values and sizes in place. The form is disabled meanwhile and must be enabled again on both ways
// out. Report set to false only silences the messages; the result is the same. The caller remains
// responsible for the pattern index, caption and marks.
bool PatternWorkspace::LoadPatternPicture(const std::string& Path, bool Report, const std::string& NotFound) {
  controls_.SetEnabled(Control::Form1, false);
  PictureLoad load = LoadPicture(Path, NotFound);
  // The grey values are read before anything is shown: a file that the picture loader takes but
  // whose pixels cannot be read as a bitmap (another format under a ".bmp" name, a bitmap cut
  // short, which the loader would show half filled) is a failed load like a missing file.
  PixelRead read;
  if (load.Ok) read = ReadBitmapPixels(Path);
  // Replaces() is also true for an unsupported depth, so such a picture is shown, with zeros as
  // its grey values. A read that was skipped keeps its default result, Unreadable.
  if (!load.Ok || !read.Replaces()) {
    controls_.SetEnabled(Control::Form1, true);
    controls_.Focus(Control::Form1);
    services_.RestoreDefaultCursor();
    if (!Report) return false;
    if (!load.Ok && load.Failure) Show(*load.Failure);
    if (load.Ok)
      for (const auto& m : read.Messages) Show(m);
    return false;
  }
  picture_ = std::move(load.Picture);
  canvas_.SetBackground(picture_);
  // The layout function expects scaled units, so the pixel sizes are multiplied here by the factor
  // it divides out again.
  const PatternWindowLayout layout =
      FitPatternWindowToPicture(picture_.width() * kHimetricPerPixel, picture_.height() * kHimetricPerPixel);
  if (view_) view_->LayoutChanged(layout);

  const FormatCheck check = CheckPictureFormat(load.Description);
  state_.PatternBitDepth = check.PatternBitDepth;
  if (check.PatternSize) state_.PatternSize = *check.PatternSize;
  if (check.Buttons) ApplyButtons(*check.Buttons);
  for (const auto& m : check.Messages) Show(m);

  for (const auto& m : read.Messages) Show(m);
  pixels_ = std::move(read.Pixels);
  state_.PatternBitDepth = read.PatternBitDepth;
  // The shared state receives its own copy of the grey values, top row first, with pixel (x, y) at
  // y * width + x. The retouching functions change picture_ alone, so neither copy follows an
  // inversion or a colouring.
  state_.PixelBuffer.assign(static_cast<std::size_t>(pixels_.Width()) * pixels_.Height(), 0);
  for (int y = 0; y < pixels_.Height(); ++y)
    for (int x = 0; x < pixels_.Width(); ++x)
      state_.PixelBuffer[static_cast<std::size_t>(y) * pixels_.Width() + x] = pixels_.At(x, y);
  if (read.Buttons) ApplyButtons(*read.Buttons);

  controls_.SetEnabled(Control::Form1, true);
  controls_.Focus(Control::Form1);
  controls_.SetEnabled(Control::lblCoordinates, true);
  Sound(6);
  Changed();
  return true;
}

// Shows the picture or, when it cannot be loaded but the pattern has saved data, a blank canvas of
// the recorded size. True therefore means that something is shown; Loaded tells whether it was the
// real picture. False means the previous pattern is still on display.
bool PatternWorkspace::ShowPatternPicture(const std::string& Path, const CurrentPattern* Record,
                                          const std::string& NotFound, bool* Loaded) {
  // A missing picture is reported on the first visit only, so paging back and forth over a blank
  // pattern does not repeat the message. Without a record the failure is reported on every
  // attempt, since then nothing new appears on the canvas to explain it.
  const bool reported = reportedMissing_.count(Path) > 0;
  if (Loaded) *Loaded = false;
  if (LoadPatternPicture(Path, Record == nullptr || !reported, NotFound)) {
    reportedMissing_.erase(Path);  // found again: a later failure is news
    if (Loaded) *Loaded = true;
    return true;
  }
  if (Record == nullptr || !ShowBlankPattern(*Record)) return false;
  // Remembered only once the blank canvas is up.
  reportedMissing_.insert(Path);
  return true;
}

bool PatternWorkspace::ShowBlankPattern(const CurrentPattern& Record) {
  const double w = std::nearbyint(Record.CpPatternSize1), h = std::nearbyint(Record.CpPatternSize2);
  // The recorded sizes come from a file or an earlier save, so they are checked before anything is
  // allocated. The test is done in double, where the product cannot overflow an integer, and the
  // negation also refuses NaN.
  if (!(w >= 1 && h >= 1 && w <= kMaxPatternSide && h <= kMaxPatternSide && w * h <= kMaxPatternPixels)) return false;
  const int W = static_cast<int>(w), H = static_cast<int>(h);
  // One byte per pixel with a full grey table makes index 255 white, and gives the blank picture
  // the same kind of format as an 8-bit pattern.
  QImage blank(W, H, QImage::Format_Indexed8);
  QList<QRgb> grey;
  for (int v = 0; v < 256; ++v) grey.push_back(qRgb(v, v, v));
  blank.setColorTable(grey);
  blank.fill(255);
  picture_ = std::move(blank);
  canvas_.SetBackground(picture_);
  if (view_)
    view_->LayoutChanged(
        FitPatternWindowToPicture(picture_.width() * kHimetricPerPixel, picture_.height() * kHimetricPerPixel));
  state_.PatternSize = {W, H};
  state_.PatternBitDepth = 8;
  pixels_ = PixelBuffer(W, H);  // no grey values: the picture is not there
  state_.PixelBuffer.assign(static_cast<std::size_t>(W) * static_cast<std::size_t>(H), 0);
  // Nothing to invert or colour.
  controls_.SetCaption(Control::cmdInversion, "I");
  controls_.SetEnabled(Control::cmdInversion, false);
  controls_.SetVisible(Control::cmdColor, false);
  controls_.SetEnabled(Control::cmdColor, false);
  controls_.SetEnabled(Control::lblCoordinates, true);
  Changed();
  return true;
}

// ----- Pattern list and navigation -----------------------------------------------------------

void PatternWorkspace::Load_Diffraction_Pattern() {
  const FileDialogRequest request = DialogRequest("Open pattern", dialogFolder_, DialogFiles::Bitmaps);
  std::vector<std::string> files = services_.OpenFileDialog(request, true);
  if (files.empty()) return;  // cancelled
  // Asked after the dialog, so cancelling the file choice costs no question. Both the marks and
  // the saved records are at stake, as this step clears the records further down.
  if (!MayDiscardWork("Opening other patterns", true)) return;
  // Before anything changes: a program folder that cannot be entered stops the step here.
  MakeProgramFolderCurrent();

  services_.ShowWaitCursor();
  services_.ProcessPendingEvents();
  if (files.size() > static_cast<std::size_t>(kMaxPatterns)) {
    Warn("Error: No more than 10 patters can be analyzed at the same time.", "Warning!");
    files.resize(kMaxPatterns);
  }
  // Builds the list in its usual form: the folder at 0, the names from 1. The folder is that of
  // the first file and is used for all of them. Two files give three elements and n = 2.
  std::vector<std::string> list{SplitPath(files[0])[0]};
  for (const auto& f : files) list.push_back(SplitPath(f)[1]);
  const int n = static_cast<int>(list.size()) - 1;

  // The list becomes current only once its first picture is shown; a picture that cannot be
  // loaded leaves the previous list, pattern and marks as they were.
  if (!LoadPatternPicture(list[0] + "/" + list[1])) {
    services_.RestoreDefaultCursor();
    return;
  }
  state_.PatternList = list;
  // The second folder and the remembered reports belong to the previous list. Left in place they
  // could lead to a picture of the same name elsewhere or suppress a warning about the new files.
  otherPictureFolder_.clear();
  keepRecordedFolder_ = false;
  reportedMissing_.clear();
  reportedSizes_.clear();
  SetArrows(1, n);
  services_.RestoreDefaultCursor();
  state_.CurrentPatternIndex = 1;
  controls_.SetCaption(Control::FormPattern, PatternWindowCaption(list[1], 1, n));

  controls_.SetEnabled(Control::cmdDetectLines, true);
  controls_.SetEnabled(Control::cmdPatternSimulation, true);
  // Commands that need marked lines or saved data are switched off, as the new list has neither
  // yet; detection and simulation need only the picture. Saving the first pattern enables the
  // strain commands again.
  controls_.SetEnabled(Control::cmdIndexLines, false);
  controls_.SetVisible(Control::chkOrientConsistency, n > 1);
  controls_.SetEnabled(Control::chkOrientConsistency, false);
  controls_.SetEnabled(Control::cmdCorrect_PC_CL, false);
  controls_.SetEnabled(Control::cmdSaveCurrentPattern, false);
  controls_.SetEnabled(Control::cmdStrainDetermination, false);
  for (Control o : kOptions) controls_.SetEnabled(o, false);

  state_.ProfilesLoaded = false;
  state_.SavedPatterns.clear();
  controls_.SetEnabled(Control::cmdShowHide, false);
  controls_.SetEnabled(Control::cmdClear, false);
  neighbours_.DisablePatternSimulation();
  controls_.SetEnabled(Control::mnuRelativeStrain, true);
  neighbours_.SetProfilesLoaded(state_, false);
  shell_.Pause(200);
  controls_.SetEnabled(Control::picCanvas, true);
  // The old marks are erased only here, after the new picture has replaced the one they were made
  // on.
  EraseAllLineDisks();
  services_.RestoreDefaultCursor();
}

void PatternWorkspace::cmdPatternLeftRight_Click(int Index) {
  // One less than the list size, because element 0 is the folder; an empty list gives -1 and also
  // stops here.
  const int n = static_cast<int>(state_.PatternList.size()) - 1;
  if (n < 1) return;
  int i = state_.CurrentPatternIndex;
  switch (Index) {
    case 0:
      i = i - 1;
      break;
    case 1:
      i = i + 1;
      break;
    case 2:
      i = 1;
      break;
    default:
      i = n;
      break;
  }
  // Previous on the first pattern and next on the last stay where they are, and the pattern is
  // then loaded again. A current index of 0 becomes a valid one as well.
  i = std::clamp(i, 1, n);
  // Only the marks are at risk: the records of all patterns survive a change of pattern.
  if (!MayDiscardWork("Showing another pattern", false)) return;
  MakeProgramFolderCurrent();  // before anything changes
  // A pattern without its picture but with saved data is shown blank; one with neither is not
  // shown, and the previous pattern stays current.
  const std::string path = PatternPath(i);
  bool loaded = false;
  if (!ShowPatternPicture(path, RecordOf(state_.PatternList[i]),
                          NotFoundIn(state_.PatternList[0], otherPictureFolder_, otherIsRecorded_), &loaded))
    return;
  // A picture found outside the folder the project records: a project written now records where it is.
  if (loaded && path != otherPictureFolder_ + "/" + state_.PatternList[i]) keepRecordedFolder_ = false;
  // From here on the new pattern is current. The index has to be set before RestorePatternData,
  // which looks the record up through it, and the old marks must be gone before the restored ones
  // are added.
  state_.CurrentPatternIndex = static_cast<std::int16_t>(i);
  SetArrows(i, n);
  EraseAllLineDisks();
  neighbours_.DisablePatternSimulation();
  controls_.SetCaption(Control::FormPattern, PatternWindowCaption(state_.PatternList[i], i, n));
  RestorePatternData();
  neighbours_.SetProfilesLoaded(state_, false);
  services_.RestoreDefaultCursor();
  Changed();
}

void PatternWorkspace::mnuSavePattern_Click() {
  const FileDialogRequest request = DialogRequest("Save pattern as", dialogFolder_, DialogFiles::Bitmaps);
  const auto chosen = services_.SaveFileDialog(request);
  if (!chosen) return;
  const std::string path = WithExtension(Trim(*chosen), ".bmp");
  // Gets both the final name and the one the dialog returned, since an added extension can lead to
  // a file the dialog never asked about.
  if (!MayReplaceFile(services_, path, *chosen, request.title)) return;
  WaitCursorScope wait(services_);
  services_.ProcessPendingEvents();
  // Written whole through a temporary file in the same folder, so a failure leaves no half bitmap.
  const QImage shown = canvas_.Image().convertToFormat(QImage::Format_RGB888);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  std::string failure;  // why nothing was written, as the message says it
  // The bitmap is first encoded in memory, so an encoding failure is known before the disk is
  // touched. What is saved is the canvas image, not the picture as it was loaded.
  if (!(buffer.open(QIODevice::WriteOnly) && shown.save(&buffer, "BMP"))) {
    failure = "The canvas could not be encoded as a bitmap.";
  } else {
    try {
      WriteFileAtomically(path, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    } catch (const std::system_error& e) {
      // The writer's cause ("'<name>' is read-only.", "No space left on device"), as the project
      // save names it.
      std::string cause = WriteFailureDescription(e);
      if (!cause.ends_with('.')) cause += '.';
      failure = "The bitmap could not be written: " + cause + " Choose another folder or name.";
    }
  }
  if (!failure.empty()) Warn("Error saving file '" + path + "'\r\n" + failure, kWarningTitle);
  // Reached after success and failure alike, as the dialog may have changed the current folder.
  MakeProgramFolderCurrent();
}

// Shared last step of inverting and colouring. It leaves the buttons as hiding the marks does:
// Clear off and the caption "Show", so the next click on Show/Hide draws the marks again.
void PatternWorkspace::ShowRetouchedPicture() {
  canvas_.SetBackground(picture_);
  Sound(6);
  neighbours_.DisablePatternSimulation();
  controls_.SetEnabled(Control::cmdClear, false);
  controls_.SetCaption(Control::cmdShowHide, "Show");
  Changed();
}

void PatternWorkspace::InvertPattern() {
  WaitCursorScope wait(services_);
  InvertPicture(picture_);
  ShowRetouchedPicture();
}

// The caption of the button is the only record of the present state: "G" means the picture is
// coloured and the next click returns it to grey. Inversion is off while the picture is coloured,
// because UncolourPicture can decode only the exact ramp of ColourPicture. A picture of another
// depth is displayed again without change.
void PatternWorkspace::AddColorToPattern() {
  WaitCursorScope wait(services_);
  if (state_.PatternBitDepth == 24) {
    if (controls_.Caption(Control::cmdColor) != "G") {
      ColourPicture(picture_);
      controls_.SetCaption(Control::cmdColor, "G");
      controls_.SetEnabled(Control::cmdInversion, false);
    } else {
      UncolourPicture(picture_);
      controls_.SetCaption(Control::cmdColor, "C");
      controls_.SetEnabled(Control::cmdInversion, true);
    }
  }
  ShowRetouchedPicture();
}

// ----- Pattern window buttons ----------------------------------------------------------------

void PatternWorkspace::cmdClear_Click() {
  // Marks are removed only after a Yes; any other answer leaves marks and buttons untouched.
  if (AskUser(services_, "Delete all marking points?      ", "Warning!", MessageButtons::YesNo,
              MessageIcon::Question) != MessageAnswer::Yes)
    return;
  EraseAllLineDisks();
  controls_.SetEnabled(Control::cmdClear, false);
  controls_.SetEnabled(Control::cmdShowHide, false);
  Sound(2);
}

// The caption decides what a click does. Under any caption but "Hide" the marks are drawn, with
// the mouse button and the Shift value choosing the two display options. Under "Hide" they are
// taken off the canvas, but they stay in the state and can be shown again.
void PatternWorkspace::cmdShowHide_MouseUp(int Button, int Shift) {
  if (controls_.Caption(Control::cmdShowHide) != "Hide") {
    controls_.SetEnabled(Control::cmdClear, true);
    state_.ShowDeviations = Button != 1;
    state_.LeaveOneOut = Shift == 2;
    CanvasRedrawAll();
    Sound(8);
    return;
  }
  canvas_.Clear();
  neighbours_.DisablePatternSimulation();
  controls_.SetEnabled(Control::cmdClear, false);
  controls_.SetCaption(Control::cmdShowHide, "Show");
  if (state_.BeepOn) services_.Beep();
  if (Shift == 1) {
    // Hiding with a Shift value of 1 also steps the label size: 0, 3, 6, then 9 exceeds the limit
    // and it returns to 0. With a disk size of 4 the font runs through 12, 15 and 18 points.
    // OpenProject computes the size by the same formula, so both places must change together.
    state_.CanvasFontStep = static_cast<std::int16_t>(state_.CanvasFontStep + 3);
    if (state_.CanvasFontStep > 6) state_.CanvasFontStep = 0;
    core::CanvasFont font = canvas_.Font();
    font.pointSize = state_.DiskSize + state_.CanvasFontStep + 8;
    canvas_.SetFont(font);
  }
  Changed();
}

void PatternWorkspace::cmdInversion_Click() {
  // The caption "X" marks a picture that is inverted at present. Inverting twice gives the
  // original values back, so the flag only selects caption and buttons while InvertPattern runs
  // the same way for both directions.
  const bool toInverted = controls_.Caption(Control::cmdInversion) != "X";
  controls_.SetCaption(Control::cmdInversion, toInverted ? "X" : "I");
  // The counterpart of the lock in AddColorToPattern: an inverted picture cannot be coloured until
  // it is turned back, so the two changes never overlap.
  if (state_.PatternBitDepth == 24) controls_.SetEnabled(Control::cmdColor, !toInverted);
  InvertPattern();
}

void PatternWorkspace::MouseWheel(int MouseKeys, int Rotation, bool InsideCanvas) {
  if (MouseKeys != 2 || !InsideCanvas || Rotation == 0) return;
  // Each event shifts by a fixed 10, whatever the size of Rotation, and the shifts add up over
  // events.
  state_.ProfileWheelShift += Rotation < 0 ? -10 : 10;
  neighbours_.picProfGetAdjustingNew(false, 0, 0);
}

// ----- Editor --------------------------------------------------------------------------------

void PatternWorkspace::picCanvas_MouseDown(int Button, int Shift, float X, float Y) {
  editor_.picCanvas_MouseDown(Button, Shift, X, Y);
  Changed();
}
void PatternWorkspace::picCanvas_MouseUp(int Button, int Shift, float X, float Y) {
  editor_.picCanvas_MouseUp(Button, Shift, X, Y);
  Changed();
}
void PatternWorkspace::picCanvas_MouseMove(int Button, int Shift, float X, float Y) {
  editor_.picCanvas_MouseMove(Button, Shift, X, Y);
  // Movement without a pressed button leaves the canvas as it is, so the view is not told to
  // repaint for each mouse step.
  if (Button != 0) Changed();
}
void PatternWorkspace::CanvasRedrawAll() {
  editor_.CanvasRedrawAll();
  Changed();
}
void PatternWorkspace::EraseAllLineDisks() {
  editor_.EraseAllLineDisks();
  Changed();
}

// ----- Save data -----------------------------------------------------------------------------

void PatternWorkspace::cmdSaveCurrentPattern_Click() { SaveDisplayedPattern(true); }

// Collects the displayed pattern from the state and saves it as a record. Returns true only when
// the record was stored: a declined overwrite and an error both give false, and MayWriteProject
// then stops. AskOverwrite is false where the user has already agreed to save.
bool PatternWorkspace::SaveDisplayedPattern(bool AskOverwrite) {
  DisplayedPattern shown;
  shown.CurrentPatternIndex = state_.CurrentPatternIndex;
  const int p = state_.CurrentPatternIndex;
  // Outside the list the file name stays empty, and the index is checked again in
  // SaveCurrentPatternData.
  if (p >= 1 && p < static_cast<int>(state_.PatternList.size())) shown.FileName = state_.PatternList[p];
  shown.Wavelength = state_.Wavelength;
  shown.CameraLength = state_.CameraLength;
  shown.PatternCenter = state_.PatternCenter;
  shown.EulerAngles = state_.EulerAngles;
  shown.SpecimenNormal = state_.SpecimenNormal;
  shown.PatternSize = state_.PatternSize;
  shown.PixelSize = state_.PixelSize;
  for (int i = 1; i <= state_.CurrentLineCount; ++i) shown.MarkedLines.push_back(LinePoints(state_, i));

  // The save works on copies and the state receives both only after success, so records and lines
  // in the state cannot get out of step when an identification throws.
  std::vector<CurrentPattern> patterns = SavedPatternsOf(state_);
  SavedLineTable lines = SavedLinesOf(state_);
  const LineIdentifier identify = [this](const ConeVector& cone) { return neighbours_.IdentifyLineReflection(cone); };
  const auto confirm = [this, AskOverwrite]() {
    if (!AskOverwrite) return true;
    return ShowWarning(services_, WarningSound::BeepIfOn(state_.BeepOn), "  Already saved! Overwrite?    ",
                       "Already saved!", MessageButtons::YesNo, MessageIcon::Question) == MessageAnswer::Yes;
  };
  bool saved = false;
  try {
    if (SaveCurrentPatternData(patterns, lines, shown, identify, confirm) == SaveOutcome::Saved) {
      SetSavedPatterns(state_, patterns);
      SetSavedLines(state_, lines);
      saved = true;
    }
  } catch (const std::exception& e) {
    // A failed identification (for instance an unreadable reflection list) saves nothing.
    Warn(e.what(), kWarningTitle);
  }
  // Depends on whether any record exists, not on this save: after a declined overwrite the older
  // record still allows strain determination and a project.
  if (!state_.SavedPatterns.empty()) {
    controls_.SetEnabled(Control::cmdStrainDetermination, true);
    for (Control o : kOptions) controls_.SetEnabled(o, true);
    controls_.SetEnabled(Control::mnuSaveProject, true);
  }
  return saved;
}

// Brings the settings and marks of the current pattern back from its record. The caller must
// already have shown the picture, set the index and erased the old marks. Without a record it
// returns early and the settings of the previous pattern stay in force, so they serve as the
// starting values for an unsaved one.
void PatternWorkspace::RestorePatternData() {
  const int p = state_.CurrentPatternIndex;
  if (p < 1 || p >= static_cast<int>(state_.PatternList.size())) return;
  std::optional<RestoredPattern> restored;
  try {
    restored = mirvo::RestorePatternData(SavedPatternsOf(state_), SavedLinesOf(state_), state_.PatternList[p],
                                         state_.PixelSize);
  } catch (const std::exception& e) {
    Warn(e.what(), kWarningTitle);
    return;
  }
  if (!restored) return;
  // Taken from the picture itself, because state_.PatternSize is about to be replaced by the
  // recorded size.
  const std::array<std::int32_t, 2> shownSize{picture_.width(), picture_.height()};
  state_.Wavelength = restored->Wavelength;
  state_.CameraLength = restored->CameraLength;
  state_.PatternCenter = restored->PatternCenter;
  state_.EulerAngles = restored->EulerAngles;
  state_.SpecimenNormal = restored->SpecimenNormal;
  state_.PatternSize = restored->PatternSize;
  // The state holds a fixed number of lines and points, so longer saved data are cut to fit. Line
  // and point numbers passed to AddMarkingDisk start at 1, while the count array and the saved
  // vectors start at 0.
  const int count = std::min<int>(static_cast<int>(restored->MarkedLines.size()), kMaxLines);
  state_.CurrentLineCount = count;
  for (int i = 1; i <= count; ++i) {
    const auto& points = restored->MarkedLines[i - 1];
    const int n = std::min<int>(static_cast<int>(points.size()), kMaxPoints);
    state_.LinePointCount[i - 1] = n;
    for (int j = 1; j <= n; ++j) AddMarkingDisk(state_, i, j, points[j - 1].X, points[j - 1].Y, &canvas_);
  }
  CanvasRedrawAll();
  // The saved points and the simulation are placed from the centre of the recorded size: on a
  // picture of another size they miss their lines by half the difference.
  const std::string& name = state_.PatternList[p];
  // The set lets each name warn once until another list or project is opened. For a record of 512
  // pixels on a picture 600 wide the marks are off by (600 - 512) / 2 = 44 pixels horizontally.
  if (HasPicture() && shownSize != restored->PatternSize && reportedSizes_.insert(name).second)
    Warn("The saved data of the pattern '" + name + "' are for a picture of " +
             std::to_string(restored->PatternSize[0]) + " x " + std::to_string(restored->PatternSize[1]) +
             " pixels, but its picture has " + std::to_string(shownSize[0]) + " x " + std::to_string(shownSize[1]) +
             " pixels.\r\nIts saved lines and the simulated pattern are placed for the saved size, so on this "
             "picture they lie off their lines by half the difference.",
         kWarningTitle);
}

// ----- Project commands ----------------------------------------------------------------------

void PatternWorkspace::SelectProjectFile() {
  const FileDialogRequest request = DialogRequest("Load project", dialogFolder_, DialogFiles::Projects);
  const std::vector<std::string> chosen = services_.OpenFileDialog(request, false);
  if (chosen.empty()) return;
  // OpenProject does not ask about unsaved work, so the question has to come before the call.
  if (!MayDiscardWork("Opening a project", true)) return;
  OpenProject(Trim(chosen[0]));
}

// Reads the project, settles the picture folders, shows the first pattern and only then hands the
// project to the state. After that the order matters: apply the project, note it as written, set
// the index, restore the marks, build the reflection list and enable the commands.
bool PatternWorkspace::OpenProject(const std::string& Path) {
  MakeProgramFolderCurrent();  // before anything changes
  services_.ShowWaitCursor();
  services_.ProcessPendingEvents();
  const auto fail = [&](const std::string& text) {
    services_.RestoreDefaultCursor();
    Warn(text, kWarningTitle);
    return false;
  };

  // The file is read and checked completely before anything of the workspace changes, and the
  // first picture is loaded before the project takes over: a refused file or a missing picture
  // leaves the displayed pattern, its marks and the settings as they were.
  ProjectReadResult read = ReadProjectFile(Path);
  if (!read.Ok) {
    services_.RestoreDefaultCursor();
    for (const auto& m : read.Messages) Show(m);
    if (read.Messages.empty())
      Warn("Error opening file '" + Path + "'\r\nThe project could not be read.", kWarningTitle);
    return false;
  }
  for (const auto& m : read.Messages) Show(m);  // the earlier-version warning
  Project& project = read.Data;
  // Element 0 is the folder, so fewer than two elements means no pattern name at all.
  if (project.PatternList.size() < 2)
    return fail("Error 9 opening file '" + Path + "'\r\nThe project holds no pattern.");
  const int n = static_cast<int>(project.PatternList.size()) - 1;

  // The pictures are looked for in the project's own folder, then in the folder it records
  // (where they were when it was written, so that a project saved elsewhere still finds them).
  // When only the recorded folder holds any of them, it becomes the list's folder: the
  // project written again from here then records where the pictures are.
  std::string listFolder = project.PatternList[0];
  // When both folders are the same the second search would only repeat the first, so it is
  // dropped; an empty string means there is one folder only.
  std::string otherFolder = project.RecordedFolder == listFolder ? std::string() : project.RecordedFolder;
  const auto holdsAPicture = [&](const std::string& folder) {
    std::error_code ec;
    for (int i = 1; i <= n; ++i)
      if (std::filesystem::exists(folder + "/" + project.PatternList[i], ec)) return true;
    return false;
  };
  // The folders change places only when the first holds none of the pictures and the second at
  // least one. A single picture in the project's own folder is enough to keep the order, and the
  // others are then still found through the second folder.
  const bool swapped = !otherFolder.empty() && !holdsAPicture(listFolder) && holdsAPicture(otherFolder);
  if (swapped) std::swap(listFolder, otherFolder);
  project.PatternList[0] = listFolder;
  const CurrentPattern* firstRecord = nullptr;
  for (const CurrentPattern& record : project.SavedPatterns)
    if (record.CpFileName == project.PatternList[1]) {
      firstRecord = &record;
      break;
    }
  // The first pattern is shown before the project takes over: when neither its picture nor a
  // blank canvas of its record can be shown, the workspace stays as it was.
  std::set<std::string> reportedBefore = std::move(reportedMissing_);
  reportedMissing_.clear();
  if (!ShowPatternPicture(PicturePath(listFolder, otherFolder, project.PatternList[1]), firstRecord,
                          NotFoundIn(listFolder, otherFolder, !swapped))) {
    reportedMissing_ = std::move(reportedBefore);
    services_.RestoreDefaultCursor();
    return false;
  }

  // The following dialogs start in the folder of the project just opened.
  dialogFolder_ = SplitPath(Path)[0];
  otherPictureFolder_ = otherFolder;
  otherIsRecorded_ = !swapped;
  // Neither folder holds a picture: the one the project records is kept for the next project
  // written, so that the pictures put back there are found again.
  keepRecordedFolder_ = !otherFolder.empty() && !swapped && !holdsAPicture(listFolder) && !holdsAPicture(otherFolder);
  // Names from the previous project may occur again here with other sizes.
  reportedSizes_.clear();
  controls_.SetCaption(Control::FormPattern, PatternWindowCaptionPrefix() + Path);
  neighbours_.DisablePatternSimulation();
  EraseAllLineDisks();
  if (!ApplyProject(state_, project))
    return fail("Error opening file '" + Path + "'\r\nThe lattice basis of the project" +
                NoReciprocalBasisReason(project.LatticeBasis) + ".");
  // State and file agree at this point, so the records just read do not count as unwritten work.
  NoteWrittenProject();
  state_.CurrentPatternIndex = 1;
  // Drawing and filling take the colour the project has just put into the state, before the
  // restore below places its disks.
  canvas_.SetDrawColour(state_.ColorDetected);
  canvas_.SetFillColour(state_.ColorDetected);
  RestorePatternData();
  // Comes after the project has been applied, so that the list is built from its lattice and not
  // from the previous one.
  const bool listBuilt = neighbours_.BuildReflectionList();

  controls_.SetEnabled(Control::picCanvas, true);
  controls_.SetEnabled(Control::cmdDetectLines, true);
  controls_.SetEnabled(Control::cmdPatternSimulation, true);
  controls_.SetEnabled(Control::cmdIndexLines, true);
  controls_.SetEnabled(Control::cmdCorrect_PC_CL, true);
  controls_.SetEnabled(Control::cmdSaveCurrentPattern, true);
  controls_.SetEnabled(Control::cmdStrainDetermination, true);
  for (Control o : kOptions) controls_.SetEnabled(o, true);
  // Consistency of orientation between patterns needs at least two of them.
  controls_.SetVisible(Control::chkOrientConsistency, n >= 2);
  controls_.SetEnabled(Control::chkOrientConsistency, n >= 2);
  neighbours_.SetProfilesLoaded(state_, false);
  controls_.SetEnabled(Control::mnuSaveProject, true);
  controls_.SetEnabled(Control::mnuRelativeStrain, true);
  SetArrows(1, n);
  core::CanvasFont font = canvas_.Font();
  font.pointSize = state_.DiskSize + state_.CanvasFontStep + 8;
  canvas_.SetFont(font);
  controls_.SetCaption(Control::FormPattern, PatternWindowCaption(state_.PatternList[1], 1, n));
  services_.RestoreDefaultCursor();
  Changed();
  (void)listBuilt;  // the builder reports its own failure; the project stays open
  return true;
}

// Normally the folder of the pattern list. When neither folder held a picture at opening, the
// folder the project recorded is passed on, so that saving again does not lose the only hint to
// their place.
std::string PatternWorkspace::PictureFolderToRecord() const {
  if (keepRecordedFolder_) return otherPictureFolder_;
  return state_.PatternList.empty() ? std::string() : state_.PatternList[0];
}

// Asks up to two questions before a project is written and returns false when the user backs out.
// The first offers to save the displayed pattern, the second warns of a folder from which the
// pictures cannot be opened directly.
bool PatternWorkspace::MayWriteProject(const std::string& Name) {
  // The displayed pattern's data reach the project only through its record.
  if (DisplayedPatternDiffersFromRecord()) {
    const bool recorded = RecordOf(state_.PatternList[state_.CurrentPatternIndex]) != nullptr;
    const std::string text =
        std::string(recorded ? "The settings or the marked lines of the displayed pattern differ from its saved data, "
                               "so the project would be written without these changes."
                             : "The displayed pattern has no saved data, so the project would be written without it.") +
        "\r\nSave the data of the displayed pattern first (Save data)?";
    // Three answers are needed: Yes saves the pattern first, No writes the project with the older
    // record or none, and Cancel writes nothing. If the save after a Yes fails, the project is not
    // written either.
    const MessageAnswer answer =
        AskUser(services_, text, "Warning!", MessageButtons::YesNoCancel, MessageIcon::Question);
    if (answer == MessageAnswer::Cancel) return false;
    if (answer == MessageAnswer::Yes && !SaveDisplayedPattern(false)) return false;
  }
  // A project opens with its pictures only where they are found: in its own folder or in the
  // folder it records for them.
  std::error_code ec;
  // Made absolute because a bare name such as "a.mcpr" has an empty parent folder, which could not
  // be examined or named in the message.
  const std::filesystem::path target = std::filesystem::absolute(std::filesystem::path(Name), ec);
  const std::string folder = target.parent_path().string();
  if (ec || state_.SavedPatterns.empty() || state_.PatternList.empty() || !std::filesystem::is_directory(folder, ec))
    return true;  // nothing to find, or a folder the writing reports
  // One picture beside the project is enough to go on without a question; only the pictures of
  // saved patterns are looked for.
  for (const CurrentPattern& record : state_.SavedPatterns)
    if (std::filesystem::exists(folder + "/" + record.CpFileName, ec)) return true;
  const std::string pictures = PictureFolderToRecord();
  // If the recorded folder is the target itself, there is no other place to find the pictures.
  // When the folders cannot be compared, equivalent returns false and the message names the
  // recorded one.
  const std::string where = std::filesystem::equivalent(folder, pictures, ec)
                                ? std::string("open without them.")
                                : "find them only in '" + pictures + "', the folder it records.";
  const std::string text = "The folder '" + folder + "' holds none of the pictures of the saved patterns, so the " +
                           "project will " + where + "\r\nSave the project there?";
  return AskUser(services_, text, "Warning!", MessageButtons::YesNo, MessageIcon::Question) == MessageAnswer::Yes;
}

void PatternWorkspace::mnuSaveProject_Click() {
  const FileDialogRequest request = DialogRequest("Save project as", dialogFolder_, DialogFiles::Projects);
  const auto chosen = services_.SaveFileDialog(request);
  if (!chosen) return;
  const std::string name = WithExtension(Trim(*chosen), ".mcpr");
  // The replacement of an existing file is settled first; the second check may already save the
  // displayed pattern, so the project must be assembled after it.
  if (!MayReplaceFile(services_, name, *chosen, request.title) || !MayWriteProject(name)) return;
  services_.ShowWaitCursor();
  services_.ProcessPendingEvents();
  try {
    Project project = ProjectOf(state_);
    // The state keeps its own folder; only the copy to be written gets the folder that
    // PictureFolderToRecord chooses.
    project.PatternList[0] = PictureFolderToRecord();
    WriteProjectFile(name, project);  // atomic: a temporary file replaces the old one
    // Reached only when the writing did not throw, so after a failure the records still count as
    // unwritten.
    NoteWrittenProject();
  } catch (const std::exception& e) {
    services_.RestoreDefaultCursor();
    Warn("Error saving file '" + name + "'\r\n" + e.what(), kWarningTitle);
    MakeProgramFolderCurrent();
    return;
  }
  MakeProgramFolderCurrent();
  services_.RestoreDefaultCursor();
}

// Writes the settings and grey values to an input file, runs the external program and turns the
// cones it returns into marked lines. Each step that can fail reports through the local fail
// function and ends the run.
void PatternWorkspace::cmdDetectLines_Click() {
  services_.ShowWaitCursor();
  Sound(8);
  // The marked lines give way to the detected ones; a run that fails brings them back, so
  // that no failure of the detection costs the user's marks.
  const auto keptDisks = state_.LineDisks;
  const auto keptCounts = state_.LinePointCount;
  const auto keptLines = state_.CurrentLineCount;
  const bool keptClosed = state_.LastLineClosed;
  EraseAllLineDisks();
  neighbours_.DisablePatternSimulation();
  // Also enables the form, since a failure can come while it is disabled for the external run.
  const auto fail = [&](const std::string& text) {
    controls_.SetEnabled(Control::Form1, true);
    state_.LineDisks = keptDisks;
    state_.LinePointCount = keptCounts;
    state_.CurrentLineCount = keptLines;
    state_.LastLineClosed = keptClosed;
    CanvasRedrawAll();
    services_.RestoreDefaultCursor();
    Warn(text, kWarningTitle);
  };

  HarbelInput input;
  input.Width = static_cast<float>(state_.PatternSize[0]);
  input.Height = static_cast<float>(state_.PatternSize[1]);
  input.CameraLength = static_cast<float>(state_.CameraLength);
  input.PatternCenterX = static_cast<float>(state_.PatternCenter[0]);
  input.PatternCenterY = static_cast<float>(state_.PatternCenter[1]);
  input.PixelSize = static_cast<float>(state_.PixelSize);
  const std::string folder = shell_.ProgramFolder();
  try {
    // The reflection list is opened first: without its angles there is no input to write, and
    // neither the old result nor the program is touched.
    core::ReflectionListReader list = core::OpenReflectionList(folder);
    input.Angles =
        ListConeAngles(list, state_.ReciprocalBasis, state_.Wavelength, state_.PixelSize, state_.CameraLength);
  } catch (const std::exception& e) {
    fail(std::string("Line detection needs the reflection list: ") + e.what());
    return;
  }

  std::string text;
  try {
    const QString point = QLocale::system().decimalPoint();
    // The input text uses the system's decimal sign, for example a comma on a German system. A
    // sign that is not one ASCII character cannot be passed as a char, so a point is used instead.
    const char sign = point.size() == 1 && point[0].unicode() < 128 ? static_cast<char>(point[0].unicode()) : '.';
    // The grey values come from pixels_, so detection works on the values read from the file even
    // while the picture is shown inverted or coloured.
    text = HarbelDatText(input, pixels_, sign);
  } catch (const std::exception& e) {
    fail(e.what());
    return;
  }
  const std::string inputPath = folder + kHarbelInput;
  const std::string resultPath = folder + kDetectedCones;
  try {
    WriteFileAtomically(inputPath, text);
  } catch (const std::system_error&) {
    fail("The line detection input \"" + std::string(kHarbelInput) + "\" could not be written in " + folder + ".");
    return;
  }
  // A result left by an earlier run must never be read as this run's.
  RunOutputs detection;
  std::error_code ec;
  // The error code is not examined; the check for the file that follows decides, so a result that
  // never existed is no failure.
  std::filesystem::remove(resultPath, ec);
  if (std::filesystem::exists(resultPath)) {
    fail("The old result \"" + std::string(kDetectedCones) + "\" cannot be deleted; line detection is not started.");
    return;
  }

  // Keeps the user from changing marks or settings while the program runs; fail and the normal
  // path both enable the form again.
  controls_.SetEnabled(Control::Form1, false);
  ProcessResult run;
  try {
    run = shell_.ShellAndWait(kHarbeluxProgram, {}, kWindowNormal, true);
  } catch (const std::exception& e) {
    fail(e.what());
    return;
  }
  detection.Ended();
  controls_.SetEnabled(Control::Form1, true);
  controls_.Focus(Control::Form1);
  services_.RestoreDefaultCursor();
  // The result file is considered only after a normal end, as a program that broke off may have
  // left an incomplete one.
  if (!run.Succeeded()) {
    fail("The line detection program Harbelux did not finish normally" +
         (run.message.empty() ? std::string(".") : ": " + run.message));
    return;
  }

  if (const std::string refusal = detection.Refusal(resultPath, kHarbeluxProgram); !refusal.empty()) {
    fail("The line detection gave no result: " + refusal);
    return;
  }
  std::vector<ConeVector> cones;
  try {
    cones = ReadDetectedCones(resultPath);
  } catch (const std::exception& e) {
    fail(e.what());
    return;
  }
  // The new lines are counted from 0, and the loop below uses this count as its limit.
  state_.CurrentLineCount = 0;
  const DetectorGeometry geometry = DisplayedGeometry(state_);
  std::size_t used = 0;
  // Counts the cones looked at, not the lines made: a cone that gives no points on the picture
  // takes no line but is still used up. With 40 cones of which 2 give no points, 32 lines are full
  // after at most 34 cones, and the rest are reported as left out.
  for (; used < cones.size() && state_.CurrentLineCount < kMaxLines; ++used) {
    const std::vector<CanvasPoint> points = MarkPointsAlongCone(cones[used], 1.0, state_.MarkDensityExtra, geometry);
    if (!points.empty()) AppendMarkedLine(state_, points, &canvas_);
  }
  CanvasRedrawAll();
  controls_.SetEnabled(Control::cmdIndexLines, true);
  services_.RestoreDefaultCursor();
  if (used < cones.size())
    Warn("Line detection found " + std::to_string(cones.size()) + " cones; the marked lines hold at most 32, so " +
             std::to_string(cones.size() - used) + " cones were left out.",
         kWarningTitle);
}

}  // namespace mirvo
