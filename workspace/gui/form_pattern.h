// The pattern window FormPattern: the large modeless window with the canvas picCanvas and the row
// of buttons below it. Here it holds what the start-up and shutdown need: the retained canvas
// image, the buttons with their captions, and the rule that closing it ends the program.
// The canvas events and the buttons' actions belong to the pattern workspace.
//
// The canvas draws into a retained QImage at pixel scale, origin top left, shown unscaled.
// Geometry is in pixels of the window's inner area, origin top left. Until a picture is fitted
// a layout arranges the canvas (8 pixels from the left and top edges) and the button row under
// it; PlaceControls then puts every control at a given place and the layout goes away. A picture
// too large for the screen is shown through a scroll area, still at pixel scale.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QScrollArea;

namespace mirvo {

// The canvas picture box: a retained image painted unscaled at the widget's origin.
class RetainedCanvas : public QWidget {
  Q_OBJECT
 public:
  explicit RetainedCanvas(QWidget* parent = nullptr);
  QImage& Image() { return image_; }
  const QImage& Image() const { return image_; }
  // A new picture size; the image is cleared to the background colour.
  void SetPictureSize(int width, int height);
  QColor background = Qt::white;
  QColor drawColour = Qt::black;  // drawing and fill colour of the marks
  QFont font;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage image_;
};

// Where the pattern window puts its controls for one picture (pixels). The buttons "I" and "C"
// keep their own places at the left end of the row; the coordinates label stays 43 pixels right
// of "I", on the same top edge.
//
// A picture whose window would not fit the area the window may take is seen through a scroll
// area ("scrCanvas") of size view; the canvas keeps its full size and pixel scale inside it, so
// its coordinates are those of the picture. Otherwise view equals canvas and the canvas sits in
// the window itself.
struct PatternWindowGeometry {
  QRect canvas;  // the canvas: its place in the window (or in the scroll area, at 0, 0) and size
  QRect view;    // the part of the window that shows the canvas
  bool scrolled = false;
  QSize outer;  // the window's size
  int buttonsTop = 0;
  int firstLeft = 0, previousLeft = 0, patternLeft = 0, nextLeft = 0, lastLeft = 0;
  int clearLeft = 0, showHideLeft = 0;
};

// The narrowest canvas width for which the row of buttons, laid out for that width, has no two
// controls overlapping (the coordinates label, the arrows around "Pattern", "Clear", "Show").
int PatternWindowMinimumRowWidth();

class FormPattern : public QWidget {
  Q_OBJECT
 public:
  explicit FormPattern(QWidget* parent = nullptr);

  RetainedCanvas* picCanvas() const { return canvas_; }
  QLabel* lblCoordinates() const { return coordinates_; }
  QPushButton* cmdPattern() const { return pattern_; }
  QPushButton* cmdInversion() const { return inversion_; }
  QPushButton* cmdColor() const { return colour_; }
  QPushButton* cmdClear() const { return clear_; }
  QPushButton* cmdShowHide() const { return showHide_; }
  QPushButton* cmdPatternLeftRight(int index) const { return leftRight_[index]; }

  // Places the canvas (in the scroll area when Geometry says so) and the buttons and gives the
  // window its fixed size (the size of the inner area; the window system's frame comes on top).
  void PlaceControls(const PatternWindowGeometry& Geometry);
  bool ControlsPlaced() const { return placed_; }
  // The scroll area the canvas is seen through, or nullptr while the picture fits.
  QScrollArea* scrCanvas() const { return scrolled_ ? scroll_ : nullptr; }

  // The largest size the window's inner area may take: the one set (the main window leaves room
  // for itself beside it), else the available area of the window's screen; in both cases less
  // the frame the window system has put around the window once it was shown.
  void SetLargestArea(const QSize& Area) { largestArea_ = Area; }
  QSize LargestSize() const;
  // The extent of a scroll bar in this window's style.
  int ScrollBarExtent() const;

  // Called when the user closes this window: the main window unloads, which ends the program.
  // The window itself stays until the main window's unload hides it.
  std::function<void()> onCloseRequest;
  // Hides the window for good (the main window's unload); a close then passes.
  void Unload();
  bool Unloaded() const { return unloaded_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  RetainedCanvas* canvas_;
  QLabel* coordinates_;
  QPushButton* pattern_;
  QPushButton* inversion_;
  QPushButton* colour_;
  QPushButton* clear_;
  QPushButton* showHide_;
  QPushButton* leftRight_[4];
  QScrollArea* scroll_;
  bool unloaded_ = false;
  bool placed_ = false;
  bool scrolled_ = false;
  QSize largestArea_;
};

}  // namespace mirvo
