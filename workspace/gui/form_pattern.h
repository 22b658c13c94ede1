// The pattern window FormPattern: the large modeless window with the canvas picCanvas and the row
// of buttons below it. Here it holds what the start-up and shutdown need: the retained canvas
// image, the buttons with their captions, and the rule that closing it ends the program.
// The canvas events and the buttons' actions belong to the pattern workspace.
//
// The canvas draws into a retained QImage at pixel scale, origin top left, shown unscaled.
// Geometry is in pixels of the window's inner area, origin top left. Until a picture is fitted
// a layout arranges the canvas (8 pixels from the left and top edges) and the button row under
// it; PlaceControls then puts every control at a given place and the layout goes away.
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
struct PatternWindowGeometry {
  QRect canvas;
  QSize outer;  // the window's size
  int buttonsTop = 0;
  int firstLeft = 0, previousLeft = 0, patternLeft = 0, nextLeft = 0, lastLeft = 0;
  int clearLeft = 0, showHideLeft = 0;
};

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

  // Places the canvas and the buttons and gives the window its fixed size (the size of the
  // inner area; the window system's frame comes on top of it).
  void PlaceControls(const PatternWindowGeometry& Geometry);
  bool ControlsPlaced() const { return placed_; }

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
  bool unloaded_ = false;
  bool placed_ = false;
};

}  // namespace mirvo
