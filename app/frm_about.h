// The About box frmAbout: one picture with the program's name, version and purpose; a click on
// it closes the box.
#pragma once

#include <QDialog>
#include <QImage>

namespace mirvo {

class AboutPicture;

class FrmAbout : public QDialog {
  Q_OBJECT
 public:
  explicit FrmAbout(QWidget* parent = nullptr);
  // The drawn picture (picAbout's content).
  const QImage& Picture() const;

 private:
  AboutPicture* picAbout_;
};

}  // namespace mirvo
