// The pattern workspace of the main window: the pattern list and the moves between patterns,
// the displayed picture (load, inversion, colouring, saving as a bitmap), the marked lines
// through the line-marking editor, "Save data", the project commands and line detection.
//
// This is the pattern workspace's controller. The pattern window's binding
// (workspace/gui/pattern_window_binding.h) hands it the pattern window's and the main window's
// events; its public operations keep the names of the buttons and menus they serve. It reaches
// the user only through the platform services and the control panel, so tests drive it without
// a display (QtGui only, no widgets).
//
// Paths: the pattern list holds the folder (element 0, no trailing separator) and the file
// names (elements 1 ... n); a pattern's path is folder + "/" + name. The program folder is the
// ModuleShell's, with its trailing "/".
#pragma once

#include "model/module_shell.h"
#include "model/platform_services.h"
#include "model/program_state.h"
#include "core/qimage_canvas.h"
#include "model/control_panel.h"
#include "workspace/line_editor.h"
#include "workspace/neighbour_services.h"
#include "workspace/pattern_bitmap.h"
#include "workspace/workspace_messages.h"

#include <QImage>

#include <set>
#include <string>
#include <vector>

namespace mirvo {

// Where the pattern window puts its canvas and buttons for a picture (pixels unless named).
struct PatternWindowLayout {
  double CanvasWidth = 0;  // picture width + 4
  double CanvasHeight = 0;
  double OuterWidthTwips = 0;
  double OuterHeightTwips = 0;
  double FirstLeft = 0, PreviousLeft = 0, PatternLeft = 0, NextLeft = 0, LastLeft = 0;
  double ClearLeft = 0, ShowHideLeft = 0;
  double ButtonsTop = 0;
};

// Hundredths of a millimetre per screen pixel at 96 DPI.
inline constexpr double kHimetricPerPixel = 26.0 + 106.0 / 231.0;
inline constexpr int kCanvasOffset = 8;  // the canvas's left and top edge in the window

// The layout for a picture of Width x Height hundredths of a millimetre.
PatternWindowLayout FitPatternWindowToPicture(double Width, double Height);

// "Mirvo_Calc 1.2" + 17 blanks: the start of every pattern-window caption.
std::string PatternWindowCaptionPrefix();
// The caption while a list is open: prefix + "[ " + name + "  ]   ( " + i + " / " + n + " )".
std::string PatternWindowCaption(const std::string& Name, int Index, int Count);
// Appends Extension (".bmp", ".mcpr") unless the name already ends with it in any case; a name
// ending with "." gets the extension without its dot.
std::string WithExtension(std::string Name, const std::string& Extension);

// Inversion and colouring of a displayed picture, in place (8-bit pictures: the stored indices;
// 24-bit: every colour byte). Colouring maps a grey value to a ramp blue - green - red, and
// uncolouring undoes it exactly for every grey value.
void InvertPicture(QImage& Picture);
void ColourPicture(QImage& Picture);
void UncolourPicture(QImage& Picture);

// The window that shows the workspace: told after the canvas was drawn on (to repaint it) and
// when a new picture needs a new layout.
class PatternWindowView {
 public:
  virtual ~PatternWindowView() = default;
  virtual void CanvasChanged() = 0;
  virtual void LayoutChanged(const PatternWindowLayout& Layout) = 0;
};

class PatternWorkspace {
 public:
  PatternWorkspace(ProgramState& State, PlatformServices& Services, ModuleShell& Shell, ControlPanel& Controls,
                   NeighbourServices& Neighbours);

  core::QImageCanvas& Canvas() { return canvas_; }
  LineEditor& Editor() { return editor_; }
  const PixelBuffer& Pixels() const { return pixels_; }
  const QImage& Picture() const { return picture_; }
  // True once a pattern picture was shown (before that the canvas shows the start-up drawing).
  bool HasPicture() const { return !picture_.isNull(); }

  // The window that shows the workspace; without one nothing is shown.
  void SetView(PatternWindowView* View) { view_ = View; }

  // Picture loading: the canvas picture, the window layout, the format check and the pixel
  // buffer. False, with the message shown, when the picture could not be loaded or its file
  // holds no bitmap whose pixels can be read (another format under a ".bmp" name, a bitmap cut
  // short); the previous pattern then stays displayed and current, with its pixel buffer.
  bool LoadPatternPicture(const std::string& Path);
  // The path of pattern Index (1-based) of the list: in the list's folder, or, when the picture
  // is not there, in the other folder a project named (see OpenProject); the list's folder when
  // neither holds it. Empty for an index outside the list.
  std::string PatternPath(int Index) const;

  // Pattern list and navigation.
  void mnuFileOpen_Click() { Load_Diffraction_Pattern(); }
  void Load_Diffraction_Pattern();
  void cmdPatternLeftRight_Click(int Index);
  void mnuSavePattern_Click();
  void InvertPattern();
  void AddColorToPattern();

  // Pattern window buttons and wheel.
  void cmdClear_Click();
  void cmdShowHide_MouseUp(int Button, int Shift);
  void cmdInversion_Click();
  void cmdColor_Click() { AddColorToPattern(); }
  void cmdPattern_Click() { Load_Diffraction_Pattern(); }
  // MouseKeys as the wheel message gives them (1 left, 2 right, 4 Shift, 8 Ctrl, 16 middle);
  // InsideCanvas: the pointer is over the visible canvas.
  void MouseWheel(int MouseKeys, int Rotation, bool InsideCanvas);

  // The editor's public operations, with a repaint.
  void picCanvas_MouseDown(int Button, int Shift, float X, float Y);
  void picCanvas_MouseUp(int Button, int Shift, float X, float Y);
  void picCanvas_MouseMove(int Button, int Shift, float X, float Y);
  void CanvasRedrawAll();
  void EraseAllLineDisks();

  // "Save data" and taking a saved pattern back.
  void cmdSaveCurrentPattern_Click();
  void RestorePatternData();

  // Project commands. Opening looks for each picture in the project file's own folder first,
  // then in the folder the file records on its "Path" line; the list's folder (element 0) is
  // the project's folder unless that holds none of the pictures and the recorded folder does.
  // A saved pattern whose picture cannot be loaded, there or later when it is shown again, is
  // shown on a blank canvas of its recorded size with its saved lines, and its missing file is
  // reported once for the list ("Error 53", naming both folders when they differ). "Save
  // project as" asks first whether to save the displayed pattern's data when they differ from
  // its record (Yes: "Save data", then write; No: write the records as they are; Cancel:
  // nothing), and whether to write into a folder that holds none of the saved patterns' pictures.
  // A project opened where none of its pictures is found keeps recording the folder it records
  // until a picture is found elsewhere. A picture whose size differs from the one its record
  // holds is reported, with both sizes, the first time its pattern is shown.
  void mnuOpenProject_Click() { SelectProjectFile(); }
  void SelectProjectFile();
  bool OpenProject(const std::string& Path);
  void mnuSaveProject_Click();

  // Line detection.
  void cmdDetectLines_Click();

  // The folder the file dialogs start in (the program folder until a project was opened).
  const std::string& DialogFolder() const { return dialogFolder_; }

  // Work that moving on would lose. Unsaved marks: the displayed pattern has marked lines that
  // differ from what "Save data" stored for it (none stored counts as different). Unwritten
  // saved patterns: saved patterns whose data differ from what the last project written or
  // opened holds for their pattern number (none written: every saved pattern is unwritten). A
  // pattern saved again with the same geometry and lines is no change, whatever the order of
  // the records; values are compared as DisplayedPatternDiffersFromRecord compares them.
  bool HasUnsavedMarks() const;
  bool HasUnwrittenSavedPatterns() const;
  int UnwrittenSavedPatterns() const;
  // The displayed pattern as "Save data" would store it differs from its saved record: its
  // geometry (wavelength, camera length, pattern centre, Euler angles, specimen normal, size) or
  // its marked lines, or it has no record. False when no pattern is displayed.
  bool DisplayedPatternDiffersFromRecord() const;
  // Asks (Yes/No) before Action (a phrase such as "Ending the program") discards the unsaved
  // marks and, when Patterns is set, the unwritten saved patterns, naming what would be lost.
  DiscardAnswer AskToDiscardWork(const std::string& Action, bool Patterns);

 private:
  void Sound(int n);
  // The boxes have an OK button and no icon; a message with Beep set, and every Warn, has sound 4
  // before it.
  void Show(const WorkspaceMessage& Message);
  void Warn(const std::string& Text, const std::string& Title);
  void ApplyButtons(const PatternButtons& Buttons);
  void SetArrows(int Index, int Count);
  // Throws CurrentFolderError when the program folder cannot be entered: the step stops there.
  void MakeProgramFolderCurrent();
  void Changed();
  // Shows the retouched picture: the simulated pattern is dropped and the marks hidden.
  void ShowRetouchedPicture();
  // True when nothing would be lost or the user answered Yes (see AskToDiscardWork).
  bool MayDiscardWork(const std::string& Action, bool Patterns);
  // Remembers the saved patterns as a project file now holds them.
  void NoteWrittenProject();
  // The saved pattern Record and its lines are what the project last written or opened holds.
  bool IsWritten(const CurrentPattern& Record) const;
  // The first saved record of the picture Name (the record RestorePatternData takes back).
  const CurrentPattern* RecordOf(const std::string& Name) const;
  // The marked lines are those of the displayed pattern's record (none marked and no lines
  // saved count as the same); false without a record.
  bool MarksMatchRecord() const;
  // LoadPatternPicture of Path, with its failure shown only when Report is set; NotFound
  // describes a missing file (see LoadPicture).
  bool LoadPatternPicture(const std::string& Path, bool Report, const std::string& NotFound = kFileNotFound);
  // Loads the picture of pattern Name at Path, or, when it cannot be loaded and Record is given,
  // shows a blank canvas of the record's size (white, its pixel buffer all zeros, nothing to
  // invert or colour). The failure is shown once per list for each missing picture; NotFound
  // describes a missing one. False when neither could be shown: the previous pattern then stays.
  // Loaded, when given, tells whether the picture itself was shown.
  bool ShowPatternPicture(const std::string& Path, const CurrentPattern* Record, const std::string& NotFound,
                          bool* Loaded = nullptr);
  // The folder a project written now records for its pictures: the list's folder, or the folder
  // the opened project recorded while none of its pictures was found anywhere else.
  std::string PictureFolderToRecord() const;
  // The blank canvas of a saved pattern without its picture; false when the recorded size is no
  // picture size the workspace can hold.
  bool ShowBlankPattern(const CurrentPattern& Record);
  // "Save data" of the displayed pattern; AskOverwrite: ask before an existing record is
  // replaced. True when the record was stored.
  bool SaveDisplayedPattern(bool AskOverwrite);
  // The questions of "Save project as" before it writes Name; false: write nothing.
  bool MayWriteProject(const std::string& Name);

  ProgramState& state_;
  PlatformServices& services_;
  ModuleShell& shell_;
  ControlPanel& controls_;
  NeighbourServices& neighbours_;
  core::QImageCanvas canvas_;
  LineEditor editor_;
  QImage picture_;      // the displayed picture as loaded, then inverted or coloured
  PixelBuffer pixels_;  // the grey values of the displayed pattern's file
  PatternWindowView* view_ = nullptr;
  std::string dialogFolder_;
  std::vector<CurrentPattern> writtenPatterns_;  // as the last project written or opened holds them
  SavedLineTable writtenLines_;
  // The other folder a picture of the list is looked for in: the folder an opened project
  // records, or the project's own folder when the list's folder is the recorded one. Empty for
  // a list opened with "Open pattern".
  std::string otherPictureFolder_;
  bool otherIsRecorded_ = true;            // the other folder is the recorded one, not the project's own
  std::set<std::string> reportedMissing_;  // pictures of the list whose failure was shown
  // No picture of the opened project was found outside the folder it records (none at all when
  // it was opened): a project written now keeps that folder, where the pictures may come back.
  bool keepRecordedFolder_ = false;
  std::set<std::string> reportedSizes_;  // pictures of the list whose size differs from their record
};

}  // namespace mirvo
