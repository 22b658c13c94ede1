#include "workspace/gui/form_pattern.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace mirvo {

namespace {
// The canvas before any picture: the size of the smallest pattern the program asks for.
constexpr int kStartCanvasSize = 512;
// The canvas's distance from the window's left and top edges.
constexpr int kCanvasOffset = 8;
// Sizes of the controls under the canvas, and the places of "I" and "C", which no picture moves.
// The arrows stand 24 pixels apart and "Pattern" fills the 96 pixels between the inner arrows.
constexpr int kButtonHeight = 24;
constexpr int kArrowWidth = 24;
constexpr int kPatternWidth = 96;
constexpr int kClearWidth = 48;
constexpr int kShowHideWidth = 88;
constexpr int kSmallButtonWidth = 20;
constexpr int kInversionLeft = 8;
constexpr int kColourLeft = 29;
constexpr int kCoordinatesFromInversion = 43;
constexpr int kCoordinatesWidth = 110;
// Space kept between the coordinates label and the first arrow.
constexpr int kRowGap = 2;
}  // namespace

int PatternWindowMinimumRowWidth() {
  // The row is laid out about c = width / 2 + 8: the first arrow at c - 96 must clear the label,
  // and the last arrow (ending at c + 96) must end before "Clear" at width + 8 - 136.
  const int labelRight = kInversionLeft + kCoordinatesFromInversion + kCoordinatesWidth + kRowGap;
  const int forLabel = 2 * (labelRight + 96 - 8);
  const int forClear = 2 * (96 + 8 + 136 - 8);
  return std::max(forLabel, forClear);
}

RetainedCanvas::RetainedCanvas(QWidget* parent) : QWidget(parent) {
  setObjectName("picCanvas");
  SetPictureSize(kStartCanvasSize, kStartCanvasSize);
}

void RetainedCanvas::SetPictureSize(int width, int height) {
  image_ = QImage(width, height, QImage::Format_RGB32);
  image_.fill(background);
  setFixedSize(width, height);
  update();
}

void RetainedCanvas::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawImage(0, 0, image_);
}

FormPattern::FormPattern(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName("FormPattern");
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint |
                 Qt::CustomizeWindowHint);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(kCanvasOffset, kCanvasOffset, kCanvasOffset, 4);
  canvas_ = new RetainedCanvas(this);
  layout->addWidget(canvas_, 0, Qt::AlignLeft | Qt::AlignTop);

  auto* row = new QHBoxLayout;
  coordinates_ = new QLabel(this);
  coordinates_->setObjectName("lblCoordinates");
  coordinates_->setEnabled(false);
  coordinates_->setMinimumWidth(120);
  const auto button = [this](const char* name, const QString& caption) {
    auto* b = new QPushButton(caption, this);
    b->setObjectName(name);
    return b;
  };
  inversion_ = button("cmdInversion", "I");
  inversion_->setToolTip("Image inversion");
  colour_ = button("cmdColor", "C");
  colour_->setToolTip("Color pattern");
  // "C" is hidden for pictures it cannot colour; its place stays, so the window keeps the size
  // by which it was placed and the buttons do not move.
  QSizePolicy keepPlace = colour_->sizePolicy();
  keepPlace.setRetainSizeWhenHidden(true);
  colour_->setSizePolicy(keepPlace);
  pattern_ = button("cmdPattern", "Pattern");
  pattern_->setToolTip("Load a diffraction pattern");
  const char* arrows[4] = {"<", ">", "|<", ">|"};  // previous, next, first, last
  for (int i = 0; i < 4; ++i) {
    leftRight_[i] = button(("cmdPatternLeftRight_" + std::to_string(i)).c_str(), arrows[i]);
    leftRight_[i]->setEnabled(false);
  }
  clear_ = button("cmdClear", "Clear");
  clear_->setEnabled(false);
  showHide_ = button("cmdShowHide", "Show");
  showHide_->setEnabled(false);
  row->addWidget(coordinates_);
  row->addWidget(inversion_);
  row->addWidget(colour_);
  // From left to right the pattern buttons read first, previous, Pattern, next, last.
  row->addWidget(leftRight_[2]);
  row->addWidget(leftRight_[0]);
  row->addWidget(pattern_);
  row->addWidget(leftRight_[1]);
  row->addWidget(leftRight_[3]);
  row->addWidget(clear_);
  row->addWidget(showHide_);
  layout->addLayout(row);
  // The view of a canvas larger than the window can show; hidden until a picture needs it.
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName("scrCanvas");
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(false);
  scroll_->hide();
  setMouseTracking(true);
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

void FormPattern::PlaceControls(const PatternWindowGeometry& Geometry) {
  // From now on every control stays where it is put; the start-up layout would move them.
  delete layout();
  placed_ = true;
  canvas_->setFixedSize(Geometry.canvas.size());
  if (Geometry.scrolled) {
    if (!scrolled_) scroll_->setWidget(canvas_);  // the scroll area takes the canvas
    scroll_->setGeometry(Geometry.view);
    scroll_->show();
    scrolled_ = true;
  } else {
    if (scrolled_) {
      scroll_->takeWidget();
      canvas_->setParent(this);
      scroll_->hide();
      scrolled_ = false;
    }
    canvas_->move(Geometry.canvas.topLeft());
    canvas_->show();
  }
  const int top = Geometry.buttonsTop;
  inversion_->setGeometry(kInversionLeft, top, kSmallButtonWidth, kButtonHeight);
  colour_->setGeometry(kColourLeft, top, kSmallButtonWidth, kButtonHeight);
  coordinates_->setMinimumWidth(kCoordinatesWidth);  // the start-up layout's wider minimum no longer holds
  coordinates_->setGeometry(inversion_->x() + kCoordinatesFromInversion, inversion_->y(), kCoordinatesWidth,
                            kButtonHeight);
  leftRight_[2]->setGeometry(Geometry.firstLeft, top, kArrowWidth, kButtonHeight);
  leftRight_[0]->setGeometry(Geometry.previousLeft, top, kArrowWidth, kButtonHeight);
  pattern_->setGeometry(Geometry.patternLeft, top, kPatternWidth, kButtonHeight);
  leftRight_[1]->setGeometry(Geometry.nextLeft, top, kArrowWidth, kButtonHeight);
  leftRight_[3]->setGeometry(Geometry.lastLeft, top, kArrowWidth, kButtonHeight);
  clear_->setGeometry(Geometry.clearLeft, top, kClearWidth, kButtonHeight);
  showHide_->setGeometry(Geometry.showHideLeft, top, kShowHideWidth, kButtonHeight);
  // The window's frame is not known before the window system has shown the window, so the
  // size goes to the inner area, the same at start-up and after every picture.
  setFixedSize(Geometry.outer);
}

QSize FormPattern::LargestSize() const {
  QSize area = largestArea_;
  if (!area.isValid()) {
    const QScreen* where = screen();
    if (where == nullptr) return QSize();
    area = where->availableGeometry().size();
  }
  // Known once the window system has framed the shown window; nothing before.
  const QSize frame = frameGeometry().size() - geometry().size();
  return area - QSize(std::max(0, frame.width()), std::max(0, frame.height()));
}

int FormPattern::ScrollBarExtent() const { return style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this); }

void FormPattern::Unload() {
  unloaded_ = true;
  hide();
}

void FormPattern::closeEvent(QCloseEvent* event) {
  if (unloaded_) {
    event->accept();
    return;
  }
  // The main window's unload decides; it hides this window as its first step.
  event->ignore();
  if (onCloseRequest) onCloseRequest();
}

void FormPattern::mouseMoveEvent(QMouseEvent* event) {
  coordinates_->setText(" ");
  QWidget::mouseMoveEvent(event);
}

}  // namespace mirvo
