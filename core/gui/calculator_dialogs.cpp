/*
 * Builds two modal calculator windows in code and keeps their widgets equal to the texts and flags
 * a model holds. A box that finishes editing, or a clicked arrow button, calls the model's handler
 * through the window's guard; Refresh then copies the whole model back, so a corrected text and a
 * computed result reach the screen by the same path. The arrow buttons finish pending boxes first,
 * because the model learns of a typed text only through a box's finish callback. Nothing is
 * computed here: widget indices are model indices, so the layout tables and loops must keep the
 * model's numbering.
 */
#include "core/gui/calculator_dialogs.h"

#include "common/number_syntax.h"
#include "core/gui/number_box.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace mirvo::core {

namespace {

// Takes the first character of the default locale's sign, ',' in German or '.' in English. The
// models receive it once, at construction, while Accepting asks for it again at each check.
char UserDecimalSign() { return QLocale().decimalPoint().at(0).toLatin1(); }

QLineEdit* Box(QWidget* parent, const QString& name, const QString& tip) {
  auto* box = new QLineEdit(parent);
  box->setObjectName(name);
  box->setToolTip(tip);
  box->setMaximumWidth(90);
  return box;
}

QLabel* Label(QWidget* parent, const QString& name) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  label->setMinimumWidth(70);
  return label;
}

QGroupBox* Frame(const QString& name, const QString& caption, QWidget* parent) {
  auto* frame = new QGroupBox(caption, parent);
  frame->setObjectName(name);
  return frame;
}

// An equal text is not set again, because setText moves the cursor to the end and clears the undo
// history even when nothing changes.
void SetText(QLineEdit* box, const std::string& text) {
  const QString t = QString::fromStdString(text);
  if (box->text() != t) box->setText(t);
}

// A calculator box's text is kept as typed when its check would neither correct it nor beep.
NumberBox::Accepts Accepting(CalcBox kind) {
  // The lambda is stored in the NumberBox and runs at each change of the text, long after this
  // call has returned, so it holds kind by value.
  return [kind](const QString& text) {
    const std::string typed = text.toStdString();
    const BoxCheck check = CheckCalculatorBox(kind, typed, UserDecimalSign());
    return check.beeps == 0 && check.text == typed;
  };
}

// A style sheet set on a frame polishes its boxes again, which drops the colours set on them;
// so it is set only when the mark changes, and before the boxes get their colours.
void SetRed(QGroupBox* frame, bool red) {
  // The selector names the frame, so group boxes nested inside it, such as the three vector
  // frames, keep their own caption colour. An empty sheet means unmarked, and CaptionRed relies on
  // that.
  const QString sheet = red ? QString("QGroupBox#%1::title { color: red; }").arg(frame->objectName()) : QString();
  if (frame->styleSheet() != sheet) frame->setStyleSheet(sheet);
}

// Grid positions (row, column) of the strain components 11, 22, 33, 23, 13, 12 and their mirrors.
constexpr int kUpper[6][2] = {{0, 0}, {1, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}};
// Entry i mirrors component 3 + i of kUpper: 23 at (1, 2) gives (2, 1), 13 at (0, 2) gives (2, 0),
// 12 at (0, 1) gives (1, 0).
constexpr int kMirror[3][2] = {{2, 1}, {2, 0}, {1, 0}};
// The six places of kUpper followed by the three of kMirror, so label 8 lands at (1, 0), opposite
// label 5 at (0, 1).
constexpr int kSpecimenGrid[9][2] = {{0, 0}, {1, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}, {2, 1}, {2, 0}, {1, 0}};

}  // namespace

// The outer grid has three columns: parameters above basis vectors with the arrows between them,
// strain above the strained lattice with ">" between them, and the specimen strain above Close. Qt
// parents own all the widgets; the class keeps pointers just to those that Refresh writes.
FrmLatticeParamCalc::FrmLatticeParamCalc(ProgramState& State, PlatformServices& Services, QWidget* Parent)
    : QDialog(Parent), model_(State, Services, UserDecimalSign()), guard_(&State, Services) {
  setObjectName("frmLatticeParamCalc");
  setWindowTitle("Lattice parameter calculator");
  setModal(true);
  auto* layout = new QGridLayout(this);

  fraLatticeParam_ = Frame("fraLatticeParam", "Parameters :", this);
  auto* paramGrid = new QGridLayout(fraLatticeParam_);
  static const char* kParamLabels[6] = {"a = ", "b = ", "c = ", "alpha   = ", "beta     =", "gamma = "};
  static const char* kParamTips[6] = {"Lattice parameter a  [A]",
                                      "Lattice parameter b  [A]",
                                      "Lattice parameter c  [A]",
                                      "Lattice parameter alpha (angle between vectors b and c)  [deg]",
                                      "Lattice parameter beta (angle between vectors c and a)  [deg]",
                                      "Lattice parameter gamma (angle between vectors a and b)  [deg]"};
  for (int i = 0; i < 6; ++i) {
    txtParam_[i] = Box(fraLatticeParam_, QString("txtParam_%1").arg(i), kParamTips[i]);
    // Lengths fill the first label and box columns, angles the second pair: alpha, i = 3, gets row
    // 0 with its label in column 2 and its box in column 3.
    paramGrid->addWidget(new QLabel(kParamLabels[i], fraLatticeParam_), i % 3, (i / 3) * 2);
    paramGrid->addWidget(txtParam_[i], i % 3, (i / 3) * 2 + 1);
    const CalcBox kind = i < 3 ? CalcBox::Length : CalcBox::Angle;
    // The NumberBox makes itself a child of the line edit and is deleted with it, so no pointer is
    // kept. The callback needs i by value, since it runs after the loop has ended.
    new NumberBox(txtParam_[i], Accepting(kind), [this, i] {
      guard_.Run([&] {
        model_.txtParam_Change(i, txtParam_[i]->text().toStdString());
        Refresh();
      });
    });
  }
  layout->addWidget(fraLatticeParam_, 0, 0);

  auto* arrows = new QVBoxLayout;
  const char* kArrowCaptions[2] = {"/\\", "\\/"};
  for (int i = 0; i < 2; ++i) {
    auto* b = new QPushButton(kArrowCaptions[i], this);
    b->setObjectName(QString("cmdBasisToParam_%1").arg(i));
    connect(b, &QPushButton::clicked, this, [this, i] {
      guard_.Run([&] {
        // Hands a text still being edited to the model before the click's handler runs; a click
        // need not move the focus out of a box, as on macOS. Each pending box calls guard_.Run
        // from its own callback, so those calls are nested in this one.
        NumberBox::FinishAll(this);
        model_.cmdBasisToParam_Click(i);
        Refresh();
      });
    });
    arrows->addWidget(b);
  }
  layout->addLayout(arrows, 1, 0);

  fraInitialLatticeVectors_ = Frame("fraInitialLatticeVectors", "Basis vectors of direct lattice ", this);
  auto* vectorsRow = new QHBoxLayout(fraInitialLatticeVectors_);
  static const char* kVectorFrames[3] = {"First (bold a)", "Second (bold b)", "Third (bold c)"};
  static const char kAxes[3] = {'X', 'Y', 'Z'};
  static const char kVectors[3] = {'a', 'b', 'c'};
  for (int v = 0; v < 3; ++v) {
    auto* f = new QGroupBox(kVectorFrames[v], fraInitialLatticeVectors_);
    auto* col = new QVBoxLayout(f);
    for (int k = 0; k < 3; ++k) {
      // Numbers the boxes vector by vector: v = 1, k = 2 gives box 5, the Z component of b. Each
      // vector fills one column on screen.
      const int i = 3 * v + k;
      txtInitLatticeVects_[i] = Box(f, QString("txtInitLatticeVects_%1").arg(i),
                                    QString("%1 component of the %2 vector [A]").arg(kAxes[k]).arg(kVectors[v]));
      col->addWidget(txtInitLatticeVects_[i]);
      new NumberBox(txtInitLatticeVects_[i], Accepting(CalcBox::Vector), [this, i] {
        guard_.Run([&] {
          model_.txtInitLatticeVects_Change(i, txtInitLatticeVects_[i]->text().toStdString());
          Refresh();
        });
      });
    }
    vectorsRow->addWidget(f);
  }
  layout->addWidget(fraInitialLatticeVectors_, 2, 0);

  auto* fraEpsilon = Frame("fraEpsilon", "Strain (CCS)  x 10000", this);
  auto* epsGrid = new QGridLayout(fraEpsilon);
  static const char* kComponents[6] = {"11", "22", "33", "23", "13", "12"};
  for (int i = 0; i < 6; ++i) {
    txtEpsilon_[i] =
        Box(fraEpsilon, QString("txtEpsilon_%1").arg(i),
            QString("%1 component of ctrain tensor in Cartesian crystal coordinate system").arg(kComponents[i]));
    epsGrid->addWidget(txtEpsilon_[i], kUpper[i][0], kUpper[i][1]);
    new NumberBox(txtEpsilon_[i], Accepting(CalcBox::Strain), [this, i] {
      guard_.Run([&] {
        model_.txtEpsilon_Change(i, txtEpsilon_[i]->text().toStdString());
        Refresh();
      });
    });
  }
  for (int i = 0; i < 3; ++i) {
    // The tensor is symmetric, so only six components can be typed; the lower triangle consists of
    // labels that Refresh fills from StrainMirrors.
    lblEpsilon_[i] = Label(fraEpsilon, QString("lblEpsilon_%1").arg(i));
    epsGrid->addWidget(lblEpsilon_[i], kMirror[i][0], kMirror[i][1]);
  }
  layout->addWidget(fraEpsilon, 0, 1);

  auto* cmdStrain = new QPushButton(">", this);
  cmdStrain->setObjectName("cmdStrain");
  connect(cmdStrain, &QPushButton::clicked, this, [this] {
    guard_.Run([&] {
      NumberBox::FinishAll(this);
      model_.cmdStrain_Click();
      Refresh();
    });
  });
  layout->addWidget(cmdStrain, 1, 1);

  fraStrained_ = Frame("fraStrained", "Strained lattice", this);
  auto* strainedCol = new QVBoxLayout(fraStrained_);
  auto* strainedVectors = new QGroupBox(" Basis vectors", fraStrained_);
  auto* vecGrid = new QGridLayout(strainedVectors);
  for (int i = 0; i < 9; ++i) {
    lblStrainedVec_[i] = Label(strainedVectors, QString("lblStrainedVec_%1").arg(i));
    // Runs down the columns, like the vector boxes: label 5 goes to row 2, column 1, the place of
    // b's Z component.
    vecGrid->addWidget(lblStrainedVec_[i], i % 3, i / 3);
  }
  auto* strainedParams = new QGroupBox("Parameters :", fraStrained_);
  auto* parGrid = new QGridLayout(strainedParams);
  for (int i = 0; i < 6; ++i) {
    lblStrainedParam_[i] = Label(strainedParams, QString("lblStrainedParam_%1").arg(i));
    parGrid->addWidget(lblStrainedParam_[i], i % 3, i / 3);
  }
  strainedCol->addWidget(strainedVectors);
  strainedCol->addWidget(strainedParams);
  layout->addWidget(fraStrained_, 2, 1);

  auto* fraEpsSCS = Frame("fraEpsSCS", "Strain (SCS)  x 10000", this);
  auto* scsGrid = new QGridLayout(fraEpsSCS);
  for (int i = 0; i < 9; ++i) {
    lblEpsSCS_[i] = Label(fraEpsSCS, QString("lblEpsSCS_%1").arg(i));
    scsGrid->addWidget(lblEpsSCS_[i], kSpecimenGrid[i][0], kSpecimenGrid[i][1]);
  }
  layout->addWidget(fraEpsSCS, 0, 2);

  auto* cmdClose = new QPushButton("Close", this);
  cmdClose->setObjectName("cmdClose");
  connect(cmdClose, &QPushButton::clicked, this, &QDialog::accept);
  layout->addWidget(cmdClose, 1, 2);

  // Must stay last: Refresh writes through the widget pointers without null checks, so all of them
  // have to be set by now.
  model_.Form_Load();
  Refresh();
}

// Reads the mark back from the style sheet that SetRed sets, so a sheet put on a frame for another
// purpose would count as red too. A name that no group box bears gives false.
bool FrmLatticeParamCalc::CaptionRed(const QString& frameName) const {
  const auto* frame = findChild<QGroupBox*>(frameName);
  return frame && !frame->styleSheet().isEmpty();
}

// Rewrites the complete window, whichever value changed. refreshing_ turns a call made during a
// running one into a no-op.
void FrmLatticeParamCalc::Refresh() {
  if (refreshing_) return;
  refreshing_ = true;
  SetRed(fraLatticeParam_, model_.ParamsStale);
  SetRed(fraInitialLatticeVectors_, model_.VectorsStale);
  SetRed(fraStrained_, model_.StrainedStale);
  for (int i = 0; i < 6; ++i) SetText(txtParam_[i], model_.Params[i]);
  for (int i = 0; i < 9; ++i) {
    SetText(txtInitLatticeVects_[i], model_.Vectors[i]);
    // Starts from the box's current palette to keep the background its NumberBox has chosen,
    // perhaps a moment ago when SetText changed the text. The normal text colour comes from the
    // dialog, as the box's own may still be red from an earlier pass.
    QPalette p = txtInitLatticeVects_[i]->palette();
    p.setColor(QPalette::Text, model_.VectorRed[i] ? QColor(Qt::red) : palette().color(QPalette::Text));
    txtInitLatticeVects_[i]->setPalette(p);
  }
  for (int i = 0; i < 6; ++i) SetText(txtEpsilon_[i], model_.Strains[i]);
  for (int i = 0; i < 3; ++i) lblEpsilon_[i]->setText(QString::fromStdString(model_.StrainMirrors[i]));
  for (int i = 0; i < 9; ++i) lblStrainedVec_[i]->setText(QString::fromStdString(model_.StrainedVectors[i]));
  for (int i = 0; i < 6; ++i) lblStrainedParam_[i]->setText(QString::fromStdString(model_.StrainedParams[i]));
  for (int i = 0; i < 9; ++i) lblEpsSCS_[i]->setText(QString::fromStdString(model_.SpecimenStrain[i]));
  refreshing_ = false;
}

FrmOrientationCalculator::FrmOrientationCalculator(const ProgramState& State, PlatformServices& Services,
                                                   QWidget* Parent)
    : QDialog(Parent), model_(State, Services, UserDecimalSign()), guard_(nullptr, Services) {
  setObjectName("frmOrientationCalculator");
  setWindowTitle("Orientation calculator");
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  // Adds each frame to the row at once, so the order of the calls is the order on screen from left
  // to right. Together the calls must cover the indices 0 to 8, because Refresh writes all nine
  // boxes without null checks.
  auto group = [&](const QString& caption, std::initializer_list<int> boxes) {
    auto* frame = new QGroupBox(caption, this);
    auto* h = new QHBoxLayout(frame);
    for (int i : boxes) {
      txtOC_[i] = Box(frame, QString("txtOC_%1").arg(i), QString());
      h->addWidget(txtOC_[i]);
      // Only a beep answers a text that is not a number; the box keeps it, shown red.
      new NumberBox(
          txtOC_[i], [](const QString& t) { return IsNumberText(t.toStdString(), NumberSource::Typed); },
          [this, i] {
            guard_.Run([&] {
              model_.txtOC_Change(i, txtOC_[i]->text().toStdString());
              Refresh();
            });
          });
    }
    row->addWidget(frame);
    return frame;
  };
  group("Orientation in Microscope Coordinate System", {0, 1, 2});
  auto* toMcs = new QPushButton("<", this);
  toMcs->setObjectName("cmdToMCS");
  row->addWidget(toMcs);
  group("X Tilt", {3});
  // The Y tilt is shown and used: the specimen frame is that of both tilts.
  group("Y Tilt", {4});
  // The box is created though hidden and disabled, since Refresh still writes the model's text 5
  // into it.
  auto* rotation = group("Magnetic rotation", {5});
  rotation->setVisible(false);
  txtOC_[5]->setEnabled(false);
  auto* toScs = new QPushButton(">", this);
  toScs->setObjectName("cmdToSCS");
  row->addWidget(toScs);
  group("Orientation in Sample Coordinate System", {6, 7, 8});
  layout->addLayout(row);
  auto* cmdCancel = new QPushButton("Close", this);
  cmdCancel->setObjectName("cmdCancel");
  layout->addWidget(cmdCancel, 0, Qt::AlignRight);
  connect(toScs, &QPushButton::clicked, this, [this] {
    guard_.Run([&] {
      // The click handler takes no text, so a value still being typed has to reach the model
      // through txtOC_Change first.
      NumberBox::FinishAll(this);
      model_.cmdToSCS_Click();
      Refresh();
    });
  });
  connect(toMcs, &QPushButton::clicked, this, [this] {
    guard_.Run([&] {
      NumberBox::FinishAll(this);
      model_.cmdToMCS_Click();
      Refresh();
    });
  });
  connect(cmdCancel, &QPushButton::clicked, this, &QDialog::accept);
  model_.Form_Load();
  Refresh();
}

// A changed text makes its NumberBox judge it again, so a box shown red loses the colour once the
// model supplies an acceptable number.
void FrmOrientationCalculator::Refresh() {
  if (refreshing_) return;
  refreshing_ = true;
  for (int i = 0; i < 9; ++i) SetText(txtOC_[i], model_.Boxes[i]);
  refreshing_ = false;
}

// Returns only when the window is closed. The dialog and its model live on the stack and are built
// anew at the next opening; the result of exec is ignored, as closing with the button or with
// Escape makes no difference here.
void ShowLatticeParamCalc(ProgramState& State, PlatformServices& Services, QWidget* Parent) {
  FrmLatticeParamCalc dialog(State, Services, Parent);
  dialog.exec();
}

void ShowOrientationCalculator(const ProgramState& State, PlatformServices& Services, QWidget* Parent) {
  FrmOrientationCalculator dialog(State, Services, Parent);
  dialog.exec();
}

}  // namespace mirvo::core
