#include "app/frm_about.h"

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

namespace {

void Print(QPainter& painter, int points, bool bold, bool italic, int x, int y, const QString& text) {
  QFont font;
  font.setFamilies({"Times New Roman", "Liberation Serif", "DejaVu Serif"});
  font.setPointSize(points);
  font.setBold(bold);
  font.setItalic(italic);
  painter.setFont(font);
  painter.drawText(QRect(x, y, 1000, 200), Qt::AlignLeft | Qt::AlignTop, text);  // top-left placed
}

}  // namespace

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
  Print(painter, 28, true, false, 105, 25, "MRV");
  Print(painter, 28, true, true, 185, 25, "Strain");
  Print(painter, 10, false, false, 310, 47, "version 1.2");
  Print(painter, 14, false, false, 20, 80, "  A program for determination of elastic strain");
  Print(painter, 14, false, false, 75, 105, "from geometry of diffraction lines");
  Print(painter, 14, false, false, 130, 130, "in Kossel patterns.");
  // Acknowledgement and credit: product data, worded neutrally (no funder is named).
  Print(painter, 9, false, false, 25, 160, "The development of an early version of this program");
  Print(painter, 9, false, false, 55, 177, "was supported by a research grant; the authors");
  Print(painter, 9, false, false, 50, 196, "gratefully acknowledge the support of the funder.");
  Print(painter, 8, false, false, 310, 230, "MirvoCalc team");
  Print(painter, 32, true, false, 190, 212, "*");
  painter.end();
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->geometry();
    move((area.width() - width()) / 2, (area.height() - height()) / 2);
  }
}

const QImage& FrmAbout::Picture() const { return picAbout_->image; }

}  // namespace mirvo
