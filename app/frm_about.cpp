/*
 * The About picture is drawn once, in the constructor, into an image that the picture widget keeps
 * and copies to the screen on each paint. A mouse press on that widget ends the dialog through
 * accept(). Picture() hands out a reference to the same image, so what is shown and what is read
 * are one buffer.
 */
#include "app/frm_about.h"

#include "app/printed_text.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWidget>

namespace mirvo {

// The picture box picAbout: a retained picture; a click closes the box.
class AboutPicture : public QWidget {
 public:
  AboutPicture(QDialog* box, int width, int height) : QWidget(box), box_(box) {
    setObjectName("picAbout");
    setFixedSize(width, height);
    // QImage leaves these pixels uninitialised; the FrmAbout constructor fills the whole picture
    // before the box can be shown.
    image = QImage(width, height, QImage::Format_RGB32);
  }
  QImage image;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.drawImage(0, 0, image);
  }
  void mousePressEvent(QMouseEvent* event) override {
    event->accept();
    box_->accept();  // picAbout_Click unloads the box
  }

 private:
  QDialog* box_;
};

FrmAbout::FrmAbout(QWidget* parent) : QDialog(parent) {
  setObjectName("frmAbout");
  setWindowTitle("About");
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
  // 6270 × 4110 twips with a 6015 × 3855 twips picture at (120, 120) twips.
  setFixedSize(418, 274);
  picAbout_ = new AboutPicture(this, 401, 257);
  picAbout_->move(8, 8);
  QImage& image = picAbout_->image;
  image.fill(QColor(235, 235, 235));
  QPainter painter(&image);
  painter.setPen(Qt::black);
  for (const PrintedText& text : AboutTexts()) Print(painter, text);
  painter.end();
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    // Centred by size: on a screen 1920 pixels wide the left edge lies at (1920 - 418) / 2 = 751.
    const QRect area = screen->geometry();
    move((area.width() - width()) / 2, (area.height() - height()) / 2);
  }
}

const QImage& FrmAbout::Picture() const { return picAbout_->image; }

}  // namespace mirvo
