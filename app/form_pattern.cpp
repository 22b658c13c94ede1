#include "app/form_pattern.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace mirvo {

namespace {
// The canvas before any picture: the size of the smallest pattern the program asks for.
constexpr int kStartCanvasSize = 512;
}  // namespace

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
  layout->setContentsMargins(0, 0, 0, 4);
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
  setMouseTracking(true);
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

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
