/*
 * Edits a working copy of the settings, w_, on six tabbed pages and commits it to the program
 * state on Apply (the selected page) or OK (all pages). Each exec() first runs Form_Load, which
 * copies the state into w_, fills the lists and shows the values; from then on the number boxes,
 * combos, radio buttons and swatches write to w_. Both commits first finish numbers still being
 * typed and check that the resulting reflection list fits. The calculators and the stiffness
 * dialog are handed the program state itself, not w_.
 */
#include "app/frm_options.h"

#include "app/frm_stiffness.h"
#include "core/gui/number_box.h"
#include "common/exchange_files.h"
#include "common/number_text.h"
#include "common/scattering_table.h"
#include "core/gui/calculator_dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

#include <algorithm>

namespace mirvo {

namespace {

struct TabInfo {
  const char* caption;
  const char* key;
  const char* tip;
};

// The order is shared: entry i belongs to pages_[i] and to page i of the stack, and i + 1 is the
// tab number that SelectTab takes and cmdApply_Click casts to SettingsPage. Moving an entry means
// moving its builder in BuildPages and the matching enumerator as well.
constexpr TabInfo kTabs[6] = {
    {"Orientation", "Group1", "Euler angles, and beam direction"},
    {"Microscope settings", "Group2", "Wavelength, camera length, tilt, pattern center, pixel size"},
    {"Lattice parameters", "Group3", "Lattice parameters in a Cartesian coordinate system"},
    {"Unit cell", "Group4", "Unit cell parameters, Laue group"},
    {"Simulation", "Group5", "Parameters for pattern simulation"},
    {"Miscellany", "Group6", "Colors of drawn lines, size of the markers, beep"},
};

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Without a name the label keeps an empty object name; names are given to labels that are hidden
// or switched on and off later.
QLabel* Label(QWidget* parent, const QString& text, const char* name = nullptr) {
  auto* label = new QLabel(text, parent);
  if (name != nullptr) label->setObjectName(name);
  return label;
}

QComboBox* Combo(QWidget* parent, const char* name, const QString& tip) {
  auto* combo = new QComboBox(parent);
  combo->setObjectName(name);
  combo->setToolTip(tip);
  combo->setEditable(false);
  return combo;
}

// Offers the numbers 1 to count, so index i stands for i + 1. Signals are blocked during the
// rebuild. The first entry added to an empty combo becomes current, so a refilled list shows 1
// until the caller selects something else.
void Fill(QComboBox* combo, int count) {
  const QSignalBlocker block(combo);
  combo->clear();
  for (int i = 1; i <= count; ++i) combo->addItem(QString::number(i));
}

}  // namespace

// The position in this list is the stored value: LaueGroup is the index plus 1, so "m3m" is 1 and
// "-1" is 11. Reordering the entries would change the meaning of the numbers already held in the
// settings. The vector is static, so the returned reference stays valid.
const std::vector<std::string>& LaueGroupEntries() {
  static const std::vector<std::string> entries = {"m3m      ( O_h )",  "m3       ( T_h )",  "6/mmm    ( D_6h )",
                                                   "6/m      ( C_6h )", "-3/m     ( D_3d )", "-3       ( S_6 )",
                                                   "4/mmm    ( D_4h )", "4/m      ( C_4h )", "mmm      ( D_2h )",
                                                   "2/m      ( C_2h )", "-1       ( C_i )"};
  return entries;
}

// Builds the widgets only. The boxes and number lists stay empty until Form_Load, which exec()
// runs at each opening, so one dialog object can be opened repeatedly with fresh values.
FrmOptions::FrmOptions(ProgramState& State, PlatformServices& Services, QWidget* parent)
    : QDialog(parent), state_(State), services_(Services) {
  setObjectName("frmOptions");
  setWindowTitle("Settings");
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
  BuildPages();
}

FrmOptions::~FrmOptions() = default;

void FrmOptions::BuildPages() {
  auto* layout = new QVBoxLayout(this);
  tabs_ = new QTabBar(this);
  tabs_->setObjectName("tbsOptions");
  for (int i = 0; i < 6; ++i) {
    tabs_->addTab(kTabs[i].caption);
    tabs_->setTabData(i, kTabs[i].key);
    tabs_->setTabToolTip(i, kTabs[i].tip);
  }
  layout->addWidget(tabs_);
  stack_ = new QStackedWidget(this);
  layout->addWidget(stack_);
  // A braced list is evaluated from left to right, so the pages are built in tab order. They have
  // no parent yet; the stack takes ownership when they are added below.
  pages_ = {BuildOrientationPage(), BuildMicroscopePage(), BuildLatticePage(),
            BuildUnitCellPage(),    BuildSimulationPage(), BuildMiscellanyPage()};
  for (int i = 0; i < 6; ++i) {
    pages_[i]->setObjectName(QString("picOptions_%1").arg(i));
    stack_->addWidget(pages_[i]);
  }
  // Connected only now because adding the first tab to an empty bar already changes the current
  // index, and tbsOptions_Click needs all six pages and the stack to exist.
  connect(tabs_, &QTabBar::currentChanged, this, guard_.Slot(this, &FrmOptions::tbsOptions_Click));

  auto* buttons = new QHBoxLayout;
  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("cmdOK");
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setObjectName("cmdCancel");
  auto* apply = new QPushButton("Apply", this);
  apply->setObjectName("cmdApply");
  // Push buttons in a dialog are auto-default unless told otherwise, so Enter in a number box
  // could press one of them. These three are excluded from that, which keeps Enter from committing
  // or closing by accident.
  for (QPushButton* b : {ok, cancel, apply}) b->setAutoDefault(false);
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  buttons->addWidget(apply);
  layout->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, guard_.Slot(this, &FrmOptions::cmdOK_Click));
  connect(cancel, &QPushButton::clicked, this, guard_.Slot(this, &FrmOptions::cmdCancel_Click));
  connect(apply, &QPushButton::clicked, this, guard_.Slot(this, &FrmOptions::cmdApply_Click));
  // Ties the window to the layout's size hint. The stack's hint covers its largest page, so
  // changing tabs does not resize the dialog.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

// Creates a number box and registers it in boxes_ under its object name, the key that RefreshBox
// and ShowValue use. The rule name is separate because a family shares it: txtEulerAngles_0 to
// txtEulerAngles_2 all use the rule "txtEulerAngles". The box owns no value; get and set reach
// into w_. Names must be unique, as a second box of the same name would replace the first one's
// entry, and the rule must exist, as its pointer is dereferenced at each check.
QLineEdit* FrmOptions::AddBox(QWidget* parent, const std::string& name, const std::string& rule, const QString& tip,
                              std::function<double()> get, std::function<void(double)> set) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(Q(name));
  edit->setToolTip(tip);
  edit->setFixedWidth(90);
  Box box;
  box.edit = edit;
  box.rule = FindBoxRule(rule);
  box.get = std::move(get);
  box.set = std::move(set);
  boxes_[name] = std::move(box);
  // The rule runs when editing finishes; while typing, a text it would change shows red.
  new core::NumberBox(
      edit,
      [this, name](const QString& text) {
        // This check only reads. While the user types, w_ keeps its old value, and RefreshBox
        // stores the new one when editing finishes.
        const Box& b = boxes_.at(name);
        const std::string typed = text.toStdString();
        const Validation v = ValidateBox(*b.rule, typed, b.get(), decimal_);
        // Acceptable means that the rule neither beeps nor rewrites the text; a number the rule
        // would merely reformat also counts as not yet right.
        return !v.beep && v.text == typed;
      },
      [this, name] { guard_.Run([&] { RefreshBox(name); }); });
  return edit;
}

// Row 0 holds the Euler angles and row 1 the direction normal to the screen; the radio button in
// front of a row makes it the editable one. Typing in one row does not recompute the other: the
// direction is derived in ShowSettings, and values computed by a commit are shown by
// cmdApply_Click.
QWidget* FrmOptions::BuildOrientationPage() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  auto* frame = new QGroupBox("Orientation", page);
  frame->setToolTip("Orientation corresponding to the displayed pattern");
  auto* grid = new QGridLayout(frame);
  const char* eulerTips[3] = {"Euler angle fi1 [deg]", "Euler angle Fi [deg]", "Euler angle fi2 [deg]"};
  const char* beamTips[3] = {"Index u of crystallographic direction normal to the screen ",
                             "Index v of crystallographic direction normal to the screen ",
                             "Index w of crystallographic direction normal to the screen "};
  for (int m = 0; m < 2; ++m) {
    optOrient_[m] = new QRadioButton(frame);
    optOrient_[m]->setObjectName(QString("optOrient_%1").arg(m));
    // clicked comes from the user, not from setChecked. Code that checks one of these buttons must
    // therefore call optOrient_Click itself, as ShowSettings and SetWorkingSolution do.
    connect(optOrient_[m], &QRadioButton::clicked, this, [this, m] { guard_.Run([&] { optOrient_Click(m); }); });
    grid->addWidget(optOrient_[m], m, 0);
  }
  lblEuler_ = Label(frame, "Euler Angles :", "lblEulerAngles");
  lblDirectBeam_ = Label(frame, "Normal to the screen  :", "lblDirectBeam");
  grid->addWidget(lblEuler_, 0, 1);
  grid->addWidget(lblDirectBeam_, 1, 1);
  for (int i = 0; i < 3; ++i) {
    grid->addWidget(AddBox(
                        frame, "txtEulerAngles_" + std::to_string(i), "txtEulerAngles", eulerTips[i],
                        [this, i] { return w_.EulerAngles[i]; }, [this, i](double v) { w_.EulerAngles[i] = v; }),
                    0, 2 + i);
    grid->addWidget(AddBox(
                        frame, "txtDirectBeam_" + std::to_string(i), "txtDirectBeam", beamTips[i],
                        [this, i] { return w_.DirectBeam[i]; }, [this, i](double v) { w_.DirectBeam[i] = v; }),
                    1, 2 + i);
  }
  layout->addWidget(frame);
  auto* calculator = new QPushButton("CCS <--> SCS", page);
  calculator->setObjectName("cmdOrientationCalculator");
  connect(calculator, &QPushButton::clicked, this, guard_.Slot(this, &FrmOptions::cmdOrientationCalculator_Click));
  layout->addWidget(calculator, 0, Qt::AlignLeft);
  layout->addStretch(1);
  return page;
}

// Lays out one grid with a running row counter that advances after the last item of a line.
// Wavelength takes row 0, camera length row 1, the hidden rotation row 2, the tilts row 3, the
// specimen normal row 4 and the pattern centre row 5. The pixel size stands below the frame.
QWidget* FrmOptions::BuildMicroscopePage() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  auto* frame = new QGroupBox("Applicable to displayed pattern", page);
  // The frame's texts take the palette's highlight colour, the desktop's colour of an active title bar.
  frame->setStyleSheet("QGroupBox, QLabel { color: palette(highlight); }");
  auto* grid = new QGridLayout(frame);
  int row = 0;
  grid->addWidget(Label(frame, "Wavelength :"), row, 1);
  grid->addWidget(AddBox(
                      frame, "txtWavelength", "txtWavelength", "Wavelength [A]", [this] { return w_.Wavelength; },
                      [this](double v) { w_.Wavelength = v; }),
                  row++, 2);
  grid->addWidget(Label(frame, "Camera length:"), row, 1);
  grid->addWidget(AddBox(
                      frame, "txtCameraLength", "txtCameraLength", "Camera Length (the same units as pixel size)",
                      [this] { return w_.CameraLength; }, [this](double v) { w_.CameraLength = v; }),
                  row++, 2);
  // The rotation box is hidden but must exist: ShowSettings fills it by name and boxes_.at throws
  // for an unknown name. Its value in w_ is also used by SetWorkingSolution to convert the first
  // Euler angle.
  auto* magneticLabel = Label(frame, "Z rotation:", "lblMagneticRotation");
  auto* magnetic = AddBox(
      frame, "txtMagneticRotation", "txtMagneticRotation", "The angle of magnetic rotation [deg]",
      [this] { return w_.MagneticRotation; }, [this](double v) { w_.MagneticRotation = v; });
  magneticLabel->setVisible(false);
  magnetic->setVisible(false);
  grid->addWidget(magneticLabel, row, 1);
  grid->addWidget(magnetic, row++, 2);
  for (int m = 0; m < 2; ++m) {
    optFoilNormal_[m] = new QRadioButton(frame);
    optFoilNormal_[m]->setObjectName(QString("optFoilNormal_%1").arg(m));
    connect(optFoilNormal_[m], &QRadioButton::clicked, this,
            [this, m] { guard_.Run([&] { optFoilNormal_Click(m); }); });
  }
  grid->addWidget(optFoilNormal_[0], row, 0);
  lblTiltX_ = Label(frame, "Tilt X :", "lblTiltX");
  grid->addWidget(lblTiltX_, row, 1);
  grid->addWidget(AddBox(
                      frame, "txtXTilt", "txtXTilt", "Tilt X [deg]", [this] { return w_.TiltX; },
                      [this](double v) { w_.TiltX = v; }),
                  row, 2);
  lblTiltY_ = Label(frame, "Tilt Y :", "lblTiltY");
  auto* tiltY = AddBox(
      frame, "txtYTilt", "txtYTilt", "Tilt Y [deg]", [this] { return w_.TiltY; }, [this](double v) { w_.TiltY = v; });
  // Hidden explicitly, so showing the dialog does not reveal them with their parent. The box stays
  // registered because ShowSettings fills it and optFoilNormal_Click switches it together with the
  // X tilt.
  lblTiltY_->setVisible(false);
  tiltY->setVisible(false);
  grid->addWidget(lblTiltY_, row, 3);
  grid->addWidget(tiltY, row++, 4);
  grid->addWidget(optFoilNormal_[1], row, 0);
  lblFoilNormal_ = Label(frame, "Normal to specimen :", "lblFoilNormal");
  grid->addWidget(lblFoilNormal_, row, 1);
  for (int i = 0; i < 3; ++i) {
    grid->addWidget(
        AddBox(
            frame, "txtFoilNormal_" + std::to_string(i), "txtFoilNormal", "Components of vector normal to the foil",
            [this, i] { return w_.SpecimenNormal[i]; }, [this, i](double v) { w_.SpecimenNormal[i] = v; }),
        row, 2 + i);
  }
  // The three components share a row without advancing the counter, so this step is what puts the
  // pattern centre on a line of its own.
  ++row;
  grid->addWidget(Label(frame, "Pattern center"), row, 1);
  const char* centreTips[2] = {"X coordinate of the pattern centre  (the same units as camera length and pixel size)",
                               "Y coordinate of the pattern centre  (the same units as camera length and pixel size)"};
  const char* centreLabels[2] = {"X :", "Y :"};
  for (int i = 0; i < 2; ++i) {
    // Label and box alternate along the row: X takes columns 2 and 3, Y takes columns 4 and 5.
    grid->addWidget(Label(frame, centreLabels[i]), row, 2 + 2 * i);
    grid->addWidget(AddBox(
                        frame, "txtPatternCenter_" + std::to_string(i), "txtPatternCenter", centreTips[i],
                        [this, i] { return w_.PatternCenter[i]; }, [this, i](double v) { w_.PatternCenter[i] = v; }),
                    row, 3 + 2 * i);
  }
  layout->addWidget(frame);
  auto* pixel = new QHBoxLayout;
  pixel->addWidget(Label(page, "Pixel size :"));
  pixel->addWidget(AddBox(
      page, "txtPixelSize", "txtPixelSize", "Pixel size  (the same units as camera length)",
      [this] { return w_.PixelSize; }, [this](double v) { w_.PixelSize = v; }));
  pixel->addStretch(1);
  layout->addLayout(pixel);
  layout->addStretch(1);
  return page;
}

QWidget* FrmOptions::BuildLatticePage() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  auto* frame = new QGroupBox("Direct lattice vectors", page);
  frame->setToolTip("Direct lattice vectors in Cartesian coordinate system");
  auto* row = new QHBoxLayout(frame);
  const char* titles[3] = {"First (bold a)", "Second (bold b)", "Third (bold c)"};
  const char* vectors[3] = {"a", "b", "c"};
  const char* axes[3] = {"X", "Y", "Z"};
  for (int k = 0; k < 3; ++k) {
    auto* vector = new QGroupBox(titles[k], frame);
    vector->setToolTip(QString("Vector %1 in Cartesian coordinate system").arg(vectors[k]));
    auto* column = new QVBoxLayout(vector);
    for (int i = 0; i < 3; ++i) {
      // In the name the vector counts from 1 and the component from 0: txtLatticeV_2_0 is the X
      // component of b and edits LatticeBasis[1][0]. ShowSettings and SetWorkingLattice build the
      // same names, so the three places must agree.
      const std::string name = "txtLatticeV_" + std::to_string(k + 1) + "_" + std::to_string(i);
      column->addWidget(AddBox(
          vector, name, "txtLatticeV", QString("%1 component of the %2 vector [A]").arg(axes[i], vectors[k]),
          [this, k, i] { return w_.LatticeBasis[k][i]; }, [this, k, i](double v) { w_.LatticeBasis[k][i] = v; }));
    }
    row->addWidget(vector);
  }
  layout->addWidget(frame);
  auto* buttons = new QHBoxLayout;
  // This class connects no handler to the button; it creates it and sets its enabled state in
  // ShowSettings.
  cmdAbInitioIndexing_ = new QPushButton("Ab initio indexing", page);
  cmdAbInitioIndexing_->setObjectName("cmdAbInitioIndexing");
  cmdAbInitioIndexing_->setToolTip("Lattice parameter determination based on marked lines");
  auto* stiffness = new QPushButton("Stiffness tensor", page);
  stiffness->setObjectName("cmdStiffness");
  connect(stiffness, &QPushButton::clicked, this, guard_.Slot(this, &FrmOptions::cmdStiffness_Click));
  auto* calc = new QPushButton("Calc", page);
  calc->setObjectName("cmdCalculator");
  calc->setToolTip("Lattice parameter calculator");
  connect(calc, &QPushButton::clicked, this, guard_.Slot(this, &FrmOptions::cmdCalculator_Click));
  buttons->addWidget(cmdAbInitioIndexing_);
  buttons->addWidget(stiffness);
  buttons->addWidget(calc);
  layout->addLayout(buttons);
  layout->addStretch(1);
  return page;
}

// The combos form a chain. Choosing the number of elements refills the element numbers and selects
// the first; selecting an element shows its ion and atom count; the count refills the atom numbers
// and selects atom 1; the atom fills the coordinate and occupancy boxes. Each handler calls the
// next one directly, so entering the chain at any point updates everything after it.
QWidget* FrmOptions::BuildUnitCellPage() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  auto* frame = new QGroupBox("Locations of atoms in unit cell", page);
  frame->setToolTip("Unit cell parameters");
  auto* grid = new QGridLayout(frame);
  cmbNumberOfElements_ = Combo(frame, "cmbNumberOfElements", "Number of different elements constituting unit cell");
  cmbElementNo_ = Combo(frame, "cmbElementNo", "Number associated with element/ion");
  cmbElement_ = Combo(frame, "cmbElement", "Selection of an element/ion");
  cmbNumberOfAtoms_ = Combo(frame, "cmbNumberOfAtoms", "Number of atoms of this elements in unit cell");
  grid->addWidget(Label(frame, "Number of different elements in unit cell :"), 0, 0, 1, 2);
  grid->addWidget(cmbNumberOfElements_, 0, 2);
  grid->addWidget(Label(frame, "Element no"), 1, 0);
  grid->addWidget(cmbElementNo_, 1, 1);
  grid->addWidget(cmbElement_, 1, 2);
  grid->addWidget(Label(frame, "Number of atoms :"), 2, 0);
  grid->addWidget(cmbNumberOfAtoms_, 2, 1);
  auto* atoms = new QGroupBox("Atom coordinates", frame);
  auto* atomGrid = new QGridLayout(atoms);
  cmbAtomNo_ = Combo(atoms, "cmbAtomNo", "Number ascribed to atom");
  atomGrid->addWidget(Label(atoms, "Atom no"), 0, 0);
  atomGrid->addWidget(cmbAtomNo_, 1, 0);
  const char* names[3] = {"x", "y", "z"};
  const char* tips[3] = {"First atom coordinate in unit cell", "Second atom coordinate in unit cell",
                         "Third atom coordinate in unit cell"};
  for (int i = 0; i < 3; ++i) {
    atomGrid->addWidget(Label(atoms, names[i]), 0, 1 + i);
    atomGrid->addWidget(AddBox(
                            atoms, "txtAtomCoordinates_" + std::to_string(i), "txtAtomCoordinates", tips[i],
                            [this, i] { return w_.AtomXYZ[w_.SelectedElement - 1][w_.SelectedAtom - 1][i]; },
                            [this, i](double v) {
                              // SelectedElement and SelectedAtom count from 1 and are read at each
                              // call, so the same boxes serve whichever atom is selected at that
                              // moment. With element 2 and atom 3 selected, the first box edits
                              // AtomXYZ[1][2][0].
                              w_.AtomXYZ[w_.SelectedElement - 1][w_.SelectedAtom - 1][i] = static_cast<float>(v);
                            }),
                        1, 1 + i);
  }
  atomGrid->addWidget(Label(atoms, "Occ."), 0, 4);
  atomGrid->addWidget(
      AddBox(
          atoms, "txtOccupancy", "txtOccupancy", "Occupancy",
          [this] { return w_.Occupancy[w_.SelectedElement - 1][w_.SelectedAtom - 1]; },
          [this](double v) { w_.Occupancy[w_.SelectedElement - 1][w_.SelectedAtom - 1] = static_cast<float>(v); }),
      1, 4);
  grid->addWidget(atoms, 3, 0, 1, 3);
  layout->addWidget(frame);
  auto* laue = new QHBoxLayout;
  cmbLaueGroup_ = Combo(page, "cmbLaueGroup", "");
  laue->addWidget(Label(page, "Laue group : "));
  laue->addWidget(cmbLaueGroup_);
  laue->addStretch(1);
  layout->addLayout(laue);
  layout->addStretch(1);

  // activated is emitted for a choice by the user, not for setCurrentIndex. The handlers therefore
  // do not run when code changes a selection, and code that needs their effect calls them.
  connect(cmbNumberOfElements_, &QComboBox::activated, this,
          [this] { guard_.Run([&] { cmbNumberOfElements_Click(); }); });
  connect(cmbElementNo_, &QComboBox::activated, this, [this] { guard_.Run([&] { cmbElementNo_Click(); }); });
  connect(cmbNumberOfAtoms_, &QComboBox::activated, this, [this] { guard_.Run([&] { cmbNumberOfAtoms_Click(); }); });
  connect(cmbAtomNo_, &QComboBox::activated, this, [this] { guard_.Run([&] { cmbAtomNo_Click(); }); });
  // The element/ion and the Laue group are stored when picked and when the combo loses the focus.
  connect(cmbElement_, &QComboBox::activated, this, [this] { guard_.Run([&] { cmbElement_Pick(); }); });
  connect(cmbLaueGroup_, &QComboBox::activated, this, [this] { guard_.Run([&] { cmbLaueGroup_Pick(); }); });
  cmbElement_->installEventFilter(this);
  cmbLaueGroup_->installEventFilter(this);
  return page;
}

// The boxes work in double while w_ keeps narrower types, so the setters cast. A cast to an
// integer drops the fraction instead of rounding: 12.7 would be stored as 12.
QWidget* FrmOptions::BuildSimulationPage() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  auto* frame = new QGroupBox("Kinematic simulation", page);
  auto* grid = new QGridLayout(frame);
  grid->addWidget(Label(frame, "Maximal Miller index :"), 0, 0);
  grid->addWidget(
      AddBox(
          frame, "txtLargestMillerIndex", "txtLargestMillerIndex", "The largest Miller index in the hkl list",
          [this] { return w_.MaxMillerIndex; }, [this](double v) { w_.MaxMillerIndex = static_cast<std::int32_t>(v); }),
      0, 1);
  grid->addWidget(Label(frame, "Minimal intensity ratio :"), 1, 0);
  grid->addWidget(
      AddBox(
          frame, "txtSmallestIntensityRatio", "txtSmallestIntensityRatio",
          "The smallest ratio intensity(hkl)/intensity(000) in the hkl list", [this] { return w_.MinIntensityRatio; },
          [this](double v) { w_.MinIntensityRatio = static_cast<float>(v); }),
      1, 1);
  grid->addWidget(Label(frame, "Number of reflections :"), 2, 0);
  grid->addWidget(AddBox(
                      frame, "txtKinematicNumberOfBeams", "txtKinematicNumberOfBeams", "Number of reflections",
                      [this] { return w_.NumberOfReflections; },
                      [this](double v) { w_.NumberOfReflections = static_cast<std::int32_t>(v); }),
                  2, 1);
  layout->addWidget(frame);
  auto* indexing = new QGroupBox("Indexing", page);
  indexing->setToolTip("Indexing strategy and parameters");
  auto* igrid = new QGridLayout(indexing);
  igrid->addWidget(Label(indexing, "Indexing strategy :"), 0, 0);
  auto* options = new QHBoxLayout;
  const char* letters[4] = {"A", "B", "C", "D"};
  for (int i = 0; i < 4; ++i) {
    // The four buttons share one parent, which makes them mutually exclusive. The button's index
    // is the stored strategy: A is 0 and D is 3.
    optIndexingStrategy_[i] = new QRadioButton(letters[i], indexing);
    optIndexingStrategy_[i]->setObjectName(QString("optIndexingStrategy_%1").arg(i));
    connect(optIndexingStrategy_[i], &QRadioButton::clicked, this,
            [this, i] { guard_.Run([&] { optIndexingStrategy_Click(i); }); });
    options->addWidget(optIndexingStrategy_[i]);
  }
  igrid->addLayout(options, 0, 1);
  igrid->addWidget(Label(indexing, "Indexing parameter p_1  [deg] :"), 1, 0);
  igrid->addWidget(AddBox(
                       indexing, "txtIndexingParametersTheta", "txtIndexingParametersTheta", "The parameter p_1",
                       [this] { return w_.IndexingP1; }, [this](double v) { w_.IndexingP1 = static_cast<float>(v); }),
                   1, 1);
  igrid->addWidget(Label(indexing, "Indexing parameter p_2  [deg] :"), 2, 0);
  igrid->addWidget(AddBox(
                       indexing, "txtIndexingParametersRho", "txtIndexingParametersRho", "The parameter p_2",
                       [this] { return w_.IndexingP2; }, [this](double v) { w_.IndexingP2 = static_cast<float>(v); }),
                   2, 1);
  layout->addWidget(indexing);
  layout->addStretch(1);
  return page;
}

QWidget* FrmOptions::BuildMiscellanyPage() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  auto* frame = new QGroupBox("Drawn lines", page);
  auto* grid = new QGridLayout(frame);
  const char* names[3] = {"Picture1", "Picture2", "Picture3"};
  const char* tips[3] = {"Color of manually marked lines", "Color of lines in simulated diagram",
                         "Color of marking lines"};
  for (int i = 0; i < 3; ++i) {
    swatch_[i] = new QLabel(frame);
    swatch_[i]->setObjectName(names[i]);
    swatch_[i]->setToolTip(tips[i]);
    swatch_[i]->setFixedSize(24, 16);
    // Without this a label does not paint its background, and the colour that PaintSwatches puts
    // into the palette would not show.
    swatch_[i]->setAutoFillBackground(true);
    swatch_[i]->setFrameShape(QFrame::Box);
    // A label has no click signal; eventFilter turns a mouse press on a swatch into PictureClick.
    swatch_[i]->installEventFilter(this);
  }
  grid->addWidget(Label(frame, "Color :"), 0, 0);
  grid->addWidget(Label(frame, "detected -"), 0, 1);
  // The "detected" row holds swatches 0 and 2 and the "simulated" row swatch 1, so screen order
  // differs from index order. PictureClick and PaintSwatches go by the index.
  grid->addWidget(swatch_[0], 0, 2);
  grid->addWidget(swatch_[2], 0, 3);
  grid->addWidget(Label(frame, "simulated -"), 1, 1);
  grid->addWidget(swatch_[1], 1, 2);
  grid->addWidget(Label(frame, "Disk size : "), 2, 0, 1, 2);
  grid->addWidget(AddBox(
                      frame, "txtDiskSize", "txtDiskSize", "Size of disks at the end of detected lines",
                      [this] { return w_.DiskSize; }, [this](double v) { w_.DiskSize = static_cast<std::int16_t>(v); }),
                  2, 2, 1, 2);
  chkBeepOn_ = new QCheckBox("Beep on", frame);
  chkBeepOn_->setObjectName("chkBeepOn");
  // Written on a click by the user; the setChecked call in ShowSettings does not come back through
  // here.
  connect(chkBeepOn_, &QCheckBox::clicked, this, [this] { w_.BeepOn = chkBeepOn_->isChecked(); });
  grid->addWidget(chkBeepOn_, 3, 0, 1, 3);
  layout->addWidget(frame);

  // Line detection: hidden, its settings carried through unchanged.
  auto* detection = new QGroupBox("Line detection ", page);
  detection->setObjectName("fraLineDetection");
  detection->setToolTip("Parameters of line detection");
  auto* dgrid = new QGridLayout(detection);
  dgrid->addWidget(Label(detection, "Number of lines to be automatically detected : "), 0, 0);
  dgrid->addWidget(AddBox(
                       detection, "txtMaxDetectedLines", "txtMaxDetectedLines",
                       "Maximal number of lines to be automatically detected", [this] { return w_.MaxDetectedLines; },
                       [this](double v) { w_.MaxDetectedLines = static_cast<std::int32_t>(v); }),
                   0, 1);
  chkGerigKlein_ = new QCheckBox("Gerig-Klein 'backmapping'", detection);
  chkGerigKlein_->setObjectName("chkGerigKlein");
  chkGerigKlein_->setToolTip("If checked, The Gerig-Klein 'backmapping' is applied");
  // The setting is a number, not a bool. ShowSettings displays a nonzero value as checked without
  // writing it back, so a value other than 0 or 1 is kept unless the box is clicked.
  connect(chkGerigKlein_, &QCheckBox::clicked, this, [this] { w_.GerigKlein = chkGerigKlein_->isChecked() ? 1 : 0; });
  chkMask_ = new QCheckBox("Mask (parmeter space)", detection);
  chkMask_->setObjectName("chkMask");
  chkMask_->setToolTip("If checked, a masked is applied in parameter space");
  connect(chkMask_, &QCheckBox::clicked, this, [this] { w_.UseMask = chkMask_->isChecked() ? 1 : 0; });
  dgrid->addWidget(chkGerigKlein_, 1, 0);
  dgrid->addWidget(chkMask_, 2, 0);
  detection->setVisible(false);
  layout->addWidget(detection);
  layout->addStretch(1);
  return page;
}

// Loads the settings before the modal loop starts. The event filter sits on the application during
// that loop so that Ctrl+Tab is caught whichever child has the focus, before the child itself
// handles the key; it is taken off again when the loop ends.
int FrmOptions::exec() {
  Form_Load();
  qApp->installEventFilter(this);
  const int result = QDialog::exec();
  qApp->removeEventFilter(this);
  return result;
}

// The order matters. The copy into w_ comes first because the list lengths depend on it, the lists
// come before ShowSettings because it selects entries in them, and the tab comes after
// ShowSettings because selecting it finishes pending numbers. Whatever an earlier cancelled
// session left in w_ is overwritten here.
void FrmOptions::Form_Load() {
  // Read at each opening and needed before the first ShowValue, since both formatting and
  // validation use this character.
  decimal_ = QLocale().decimalPoint().at(0).toLatin1();
  lastPicked_ = 0;  // the colour chooser starts from black at each opening
  CopySettingsIn(state_, w_);
  FillUnitCellLists();
  LoadScatteringElements();
  FillLaueGroups();
  ShowSettings();
  // A stored tab number outside 1 to 6 opens the nearest valid page: 0 gives the first, 9 the
  // sixth.
  SelectTab(std::clamp<int>(state_.SettingsTab, 1, 6));
  // The size must be final before the window is centred by its width and height.
  adjustSize();
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->geometry();
    move((area.width() - width()) / 2, (area.height() - height()) / 2);
  }
}

// Tab counts from 1, the tab bar from 0. The bar emits currentChanged only when its index really
// changes, so in that case the connection runs tbsOptions_Click and otherwise it has to be called
// here.
void FrmOptions::SelectTab(int Tab) {
  if (tabs_->currentIndex() == Tab - 1) {
    tbsOptions_Click();  // the page is shown even when the tab was already selected
  } else {
    tabs_->setCurrentIndex(Tab - 1);
  }
}

int FrmOptions::SelectedTab() const { return tabs_->currentIndex() + 1; }

void FrmOptions::tbsOptions_Click() {
  core::NumberBox::FinishAll(this);  // a number typed on the page being left counts
  const int selected = tabs_->currentIndex();
  // Exactly one page stays enabled. Disabling a page takes the focus from a control on it, so
  // FinishAll has to run before this loop.
  for (int i = 0; i < 6; ++i) pages_[i]->setEnabled(i == selected);
  stack_->setCurrentIndex(selected);
}

// Serves three purposes: tab switching for the whole dialog, storing the two list picks on loss of
// focus, and clicks on the colour swatches. The first relies on the application-wide filter that
// exec() installs; the combos and swatches also have the filter installed on themselves.
bool FrmOptions::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && isVisible()) {
    auto* key = static_cast<QKeyEvent*>(event);
    // The application-wide filter also sees events of other windows and of objects that are not
    // widgets, for which this cast gives null. isAncestorOf is false across window borders, so
    // Ctrl+Tab in a calculator opened over this dialog does not switch its tabs.
    auto* widget = qobject_cast<QWidget*>(watched);
    // Ctrl+Tab, with no other modifier, selects the next tab (after the sixth the first).
    if (key->key() == Qt::Key_Tab && key->modifiers() == Qt::ControlModifier && widget != nullptr &&
        (widget == this || isAncestorOf(widget))) {
      // From the last tab, index 5, this gives (5 + 1) % 6 = 0. The change signal then runs
      // tbsOptions_Click, and returning true keeps the key from the focused control.
      tabs_->setCurrentIndex((tabs_->currentIndex() + 1) % 6);
      return true;
    }
  }
  // While the dialog is open a combo's event can arrive twice, through the application's filter
  // and through the combo's own. That is harmless because storing the same pick again changes
  // nothing.
  if (event->type() == QEvent::FocusOut) {
    if (watched == cmbElement_) cmbElement_Pick();
    if (watched == cmbLaueGroup_) cmbLaueGroup_Pick();
  }
  if (event->type() == QEvent::MouseButtonPress) {
    for (int i = 0; i < 3; ++i) {
      if (watched == swatch_[i]) {
        guard_.Run([&] { PictureClick(i + 1); });
        // Consuming the press here also keeps the swatch's own filter from getting it, so the
        // colour chooser opens once per press.
        return true;
      }
    }
  }
  return QDialog::eventFilter(watched, event);
}

// Applies the box's rule to its text and stores the result in w_. The rule is given the value from
// before the edit, so get() must be called before set(). The text is replaced only when the rule
// changed it, which otherwise leaves the cursor where it is. The name must be registered, as at()
// throws.
void FrmOptions::RefreshBox(const std::string& name) {
  Box& box = boxes_.at(name);
  const std::string text = box.edit->text().toStdString();
  const Validation v = ValidateBox(*box.rule, text, box.get(), decimal_);
  if (v.beep) services_.Beep();
  if (v.text != text) box.edit->setText(Q(v.text));
  box.set(v.value);
}

// Displaying a value also writes it: the formatted text goes through RefreshBox, which stores what
// the rule returns. After this call w_ therefore holds the value that belongs to the shown text,
// which need not equal the one passed in.
void FrmOptions::ShowValue(const std::string& name, double value) {
  Box& box = boxes_.at(name);
  box.edit->setText(Q(FormatValue(value, box.rule->format, decimal_)));
  RefreshBox(name);  // setting a text runs its rule, changed or not
  // A filled box shows its text from the start: a 15-digit pattern centre is wider than the
  // box, and scrolled to its end it would show only the trailing digits.
  box.edit->setCursorPosition(0);
}

// Fills the pages from w_ in an order that later steps depend on: the Euler angles before the
// direction derived from them, and the specimen normal before its tilts. Since ShowValue stores
// what each rule returns, those derivations start from values that have already passed their
// rules.
void FrmOptions::ShowSettings() {
  // 1. Euler-angle mode and tilt mode.
  optOrient_[0]->setChecked(true);
  optFoilNormal_[0]->setChecked(true);
  // Checking a button in code emits no clicked signal, so the mode flags in w_ and the enabled
  // boxes are set by these calls. Each opening thus starts in Euler-angle and tilt mode, whatever
  // was selected last time.
  optOrient_Click(0);
  optFoilNormal_Click(0);
  // 2. Geometry, Euler angles, lattice.
  ShowValue("txtCameraLength", w_.CameraLength);
  ShowValue("txtPixelSize", w_.PixelSize);
  ShowValue("txtWavelength", w_.Wavelength);
  ShowValue("txtPatternCenter_0", w_.PatternCenter[0]);
  ShowValue("txtPatternCenter_1", w_.PatternCenter[1]);
  for (int i = 0; i < 3; ++i) ShowValue("txtEulerAngles_" + std::to_string(i), w_.EulerAngles[i]);
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < 3; ++i)
      ShowValue("txtLatticeV_" + std::to_string(k + 1) + "_" + std::to_string(i), w_.LatticeBasis[k][i]);
  // 3. The beam direction of these angles for the stored lattice.
  if (conversions.EulerToBeam) w_.DirectBeam = conversions.EulerToBeam(w_.EulerAngles, state_.LatticeBasis);
  for (int i = 0; i < 3; ++i) ShowValue("txtDirectBeam_" + std::to_string(i), w_.DirectBeam[i]);
  // 4. Unit cell.
  {
    const QSignalBlocker block(cmbNumberOfElements_);
    cmbNumberOfElements_->setCurrentIndex(std::clamp<int>(w_.ElementCount, 1, kMaxElements) - 1);
  }
  // Starting the chain at the first element fills the ion, the atom count, the atom list and the
  // coordinates in one go. It also writes the clamped atom count back: a stored count of 0 for the
  // first element becomes 1 in w_.
  Fill(cmbElementNo_, std::clamp<int>(w_.ElementCount, 1, kMaxElements));
  cmbElementNo_->setCurrentIndex(0);
  cmbElementNo_Click();
  {
    const QSignalBlocker block(cmbLaueGroup_);
    const int laue = w_.LaueGroup;
    // An unknown group number selects nothing. cmbLaueGroup_Pick ignores an empty selection, so
    // the number stays in w_ until the user picks a group.
    cmbLaueGroup_->setCurrentIndex(laue >= 1 && laue <= cmbLaueGroup_->count() ? laue - 1 : -1);
  }
  // 5. The normal and its tilts.
  for (int i = 0; i < 3; ++i) ShowValue("txtFoilNormal_" + std::to_string(i), w_.SpecimenNormal[i]);
  // The tilts copied from the settings are replaced by values derived from the normal, so the two
  // descriptions agree when the dialog opens.
  NormalToTiltsOrZero(w_.SpecimenNormal, w_.TiltX, w_.TiltY);
  ShowValue("txtXTilt", w_.TiltX);
  ShowValue("txtYTilt", w_.TiltY);
  // 6. Hidden magnetic rotation, simulation, hidden detection options, disk, colours, beep.
  ShowValue("txtMagneticRotation", w_.MagneticRotation);
  ShowValue("txtLargestMillerIndex", w_.MaxMillerIndex);
  ShowValue("txtSmallestIntensityRatio", w_.MinIntensityRatio);
  ShowValue("txtKinematicNumberOfBeams", w_.NumberOfReflections);
  chkGerigKlein_->setChecked(w_.GerigKlein != 0);
  chkMask_->setChecked(w_.UseMask != 0);
  ShowValue("txtDiskSize", w_.DiskSize);
  PaintSwatches();
  chkBeepOn_->setChecked(w_.BeepOn);
  // 7. Ab-initio indexing needs more than three marked lines.
  cmdAbInitioIndexing_->setEnabled(state_.CurrentLineCount > 3);
  // 8. Indexing strategy and its parameters.
  const int strategy = w_.IndexingStrategy;
  // A stored strategy outside 0 to 3 leaves the buttons as they are and stays in w_ until one is
  // clicked.
  if (strategy >= 0 && strategy < 4) optIndexingStrategy_[strategy]->setChecked(true);
  ShowValue("txtIndexingParametersTheta", w_.IndexingP1);
  ShowValue("txtIndexingParametersRho", w_.IndexingP2);
  // The hidden box of the lines to detect is not filled: its working value is carried through.
}

void FrmOptions::FillUnitCellLists() {
  Fill(cmbNumberOfElements_, kMaxElements);
  Fill(cmbElementNo_, std::clamp<int>(w_.ElementCount, 1, kMaxElements));
  Fill(cmbNumberOfAtoms_, kMaxAtomsPerElement);
  // The inner clamp makes the element number a valid index and the outer one limits the list
  // length. With SelectedElement 0 the first element is used, and if its atom count is 0 the list
  // still gets one entry.
  Fill(cmbAtomNo_,
       std::clamp<int>(w_.AtomCount[std::clamp<int>(w_.SelectedElement, 1, kMaxElements) - 1], 1, kMaxAtomsPerElement));
}

// Empties the ion list before reading, so a failed read cannot leave entries of an earlier
// opening. After the warning the dialog opens all the same: with no entry to select,
// cmbElement_Pick stores nothing and the element numbers in w_ are kept.
void FrmOptions::LoadScatteringElements() {
  {
    const QSignalBlocker block(cmbElement_);
    cmbElement_->clear();
  }
  // The table's one reader, which the start-up check and the reflection-list library read it
  // with too: a table it refuses gives no list here either.
  const ScatteringTable table = ReadScatteringTable(AppFolder() + kScatteringTableFile);
  if (!table.Read()) {
    ShowWarning(services_, WarningSound::Beep(),
                "Error " + std::to_string(table.ErrorNumber) + " " + kScatteringReadError + "\r\n" + table.Description,
                kWarningTitle, MessageButtons::Ok, MessageIcon::None);
  }
  {
    const QSignalBlocker block(cmbElement_);
    // The table's order must be kept: a record's position plus 1 is the number held in
    // ElementNumbers.
    for (const ScatteringRecord& record : table.Records) cmbElement_->addItem(Q(record.Name));
  }
  Fill(cmbElementNo_, std::clamp<int>(w_.ElementCount, 1, kMaxElements));
  Fill(cmbAtomNo_,
       std::clamp<int>(w_.AtomCount[std::clamp<int>(w_.SelectedElement, 1, kMaxElements) - 1], 1, kMaxAtomsPerElement));
}

void FrmOptions::FillLaueGroups() {
  const QSignalBlocker block(cmbLaueGroup_);
  cmbLaueGroup_->clear();
  for (const std::string& entry : LaueGroupEntries()) cmbLaueGroup_->addItem(Q(entry));
}

// Index 0 makes the Euler angles editable, 1 the direction. The flag in w_ and the enabled state
// change together; the radio button itself is not touched, so a caller in code has to check it
// too. The values in the disabled row are kept.
void FrmOptions::optOrient_Click(int Index) {
  const bool euler = Index == 0;
  w_.BeamMode = !euler;
  lblEuler_->setEnabled(euler);
  lblDirectBeam_->setEnabled(!euler);
  for (int i = 0; i < 3; ++i) {
    boxes_.at("txtEulerAngles_" + std::to_string(i)).edit->setEnabled(euler);
    boxes_.at("txtDirectBeam_" + std::to_string(i)).edit->setEnabled(!euler);
  }
}

// Index 0 makes the tilts editable, 1 the components of the normal. As with the orientation,
// nothing is converted here; the disabled values stay as they were.
void FrmOptions::optFoilNormal_Click(int Index) {
  const bool tilts = Index == 0;
  w_.NormalMode = !tilts;
  lblTiltX_->setEnabled(tilts);
  lblTiltY_->setEnabled(tilts);
  boxes_.at("txtXTilt").edit->setEnabled(tilts);
  boxes_.at("txtYTilt").edit->setEnabled(tilts);
  lblFoilNormal_->setEnabled(!tilts);
  for (int i = 0; i < 3; ++i) boxes_.at("txtFoilNormal_" + std::to_string(i)).edit->setEnabled(!tilts);
}

void FrmOptions::optIndexingStrategy_Click(int Index) { w_.IndexingStrategy = static_cast<std::int16_t>(Index); }

// Lowering the number of elements only shortens the list. The ions and atoms of the elements left
// out stay in w_ and are there again if the number is raised before the dialog is reopened. The
// selection returns to element 1, which exists for any count.
void FrmOptions::cmbNumberOfElements_Click() {
  w_.ElementCount = cmbNumberOfElements_->currentIndex() + 1;
  Fill(cmbElementNo_, w_.ElementCount);
  cmbElementNo_->setCurrentIndex(0);
  cmbElementNo_Click();
}

void FrmOptions::cmbElementNo_Click() {
  // A combo without a selection has index -1, which would give element 0 and an index before the
  // array; the lower bound turns that into element 1.
  w_.SelectedElement = std::max(1, cmbElementNo_->currentIndex() + 1);
  const int element = w_.ElementNumbers[w_.SelectedElement - 1];
  {
    const QSignalBlocker block(cmbElement_);
    // A number the ion list does not contain, or any number when the list is empty, shows no
    // selection instead of a wrong ion.
    cmbElement_->setCurrentIndex(element >= 1 && element <= cmbElement_->count() ? element - 1 : -1);
  }
  {
    const QSignalBlocker block(cmbNumberOfAtoms_);
    cmbNumberOfAtoms_->setCurrentIndex(std::clamp<int>(w_.AtomCount[w_.SelectedElement - 1], 1, kMaxAtomsPerElement) -
                                       1);
  }
  // Called directly because setting the index emits no activated signal. It stores the count just
  // shown and goes on to the atoms.
  cmbNumberOfAtoms_Click();
}

void FrmOptions::cmbElement_Pick() {
  // A combo without a selection (an entry the list does not hold) stores nothing.
  if (cmbElement_->currentIndex() >= 0) w_.ElementNumbers[w_.SelectedElement - 1] = cmbElement_->currentIndex() + 1;
}

// Also reached from cmbElementNo_Click, where it stores back the count just selected. Choosing 4
// sets the count to 4 and offers atoms 1 to 4. The selection returns to atom 1 because the atom
// selected before may no longer exist.
void FrmOptions::cmbNumberOfAtoms_Click() {
  w_.AtomCount[w_.SelectedElement - 1] = cmbNumberOfAtoms_->currentIndex() + 1;
  Fill(cmbAtomNo_, w_.AtomCount[w_.SelectedElement - 1]);
  cmbAtomNo_->setCurrentIndex(0);
  w_.SelectedAtom = 1;
  ShowAtom();
}

void FrmOptions::cmbAtomNo_Click() {
  w_.SelectedAtom = std::max(1, cmbAtomNo_->currentIndex() + 1);
  ShowAtom();
}

void FrmOptions::ShowAtom() {
  // A reference into the array that ShowValue writes back to through the boxes. Each pass alters
  // only the coordinate it has just read, so the following ones are still the stored values.
  const auto& atom = w_.AtomXYZ[w_.SelectedElement - 1][w_.SelectedAtom - 1];
  for (int i = 0; i < 3; ++i) ShowValue("txtAtomCoordinates_" + std::to_string(i), atom[i]);
  ShowValue("txtOccupancy", w_.Occupancy[w_.SelectedElement - 1][w_.SelectedAtom - 1]);
}

void FrmOptions::cmbLaueGroup_Pick() {
  if (cmbLaueGroup_->currentIndex() >= 0) w_.LaueGroup = cmbLaueGroup_->currentIndex() + 1;
}

void FrmOptions::PaintSwatches() {
  // Same order as the swatches built in BuildMiscellanyPage and, counted from 1, as the numbers
  // PictureClick receives.
  const BgrColour colours[3] = {w_.ColorDetected, w_.ColorSimulated, w_.ColorMarking};
  for (int i = 0; i < 3; ++i) {
    QPalette palette = swatch_[i]->palette();
    palette.setColor(QPalette::Window, QColor(ColourRed(colours[i]), ColourGreen(colours[i]), ColourBlue(colours[i])));
    swatch_[i]->setPalette(palette);
  }
}

// Swatch counts from 1. The chooser is offered the colour picked last in this session of the
// dialog, for whichever swatch that was, not the present colour of the clicked one. The choice
// goes into w_ and reaches the program with a commit.
void FrmOptions::PictureClick(int Swatch) {
  const std::optional<BgrColour> chosen = services_.ChooseColour(lastPicked_);
  if (!chosen) return;  // cancelled: swatch and colour unchanged
  lastPicked_ = *chosen;
  if (Swatch == 1) w_.ColorDetected = *chosen;
  if (Swatch == 2) w_.ColorSimulated = *chosen;
  if (Swatch == 3) w_.ColorMarking = *chosen;
  PaintSwatches();
}

// Measures the reflection list that the settings would give after the commit, before anything is
// committed, so a refusal leaves the program state as it was. A page limits the request to that
// page's changes, as for Apply; no page stands for all of them, as for OK. An empty message means
// that the list fits.
bool FrmOptions::ReflectionListFits(std::optional<SettingsPage> Page) {
  const core::ReflectionListRequest request = ReflectionListRequestAfter(Page, w_, state_);
  std::string message;
  {
    // The wait cursor covers the measuring alone; its scope ends before the warning is shown and
    // waits for the user.
    WaitCursorScope wait(services_);
    message = ReflectionListCapacityMessage(core::MeasureReflectionList(request, AppFolder()), request.MaxMillerIndex);
  }
  if (message.empty()) return true;
  ShowWarning(services_, WarningSound::None(), message, kWarningTitle, MessageButtons::Ok, MessageIcon::None);
  return false;
}

// Finishes typed numbers, checks the list size and commits the selected page, in that order, so
// that the check and the commit see the same values. If either refuses, the boxes are left as
// typed. The dialog stays open in all cases.
void FrmOptions::cmdApply_Click() {
  core::NumberBox::FinishAll(this);
  const auto page = static_cast<SettingsPage>(SelectedTab());
  if (!ReflectionListFits(page)) return;
  if (!ApplyPage(page, w_, state_, services_, conversions)) return;
  // Show what the commit computed.
  if (page == SettingsPage::Orientation) {
    for (int i = 0; i < 3; ++i) ShowValue("txtDirectBeam_" + std::to_string(i), w_.DirectBeam[i]);
    ShowValue("txtEulerAngles_1", w_.EulerAngles[1]);
    ShowValue("txtEulerAngles_2", w_.EulerAngles[2]);
  }
  if (page == SettingsPage::Microscope) {
    for (int i = 0; i < 3; ++i) ShowValue("txtFoilNormal_" + std::to_string(i), w_.SpecimenNormal[i]);
    ShowValue("txtXTilt", w_.TiltX);
    ShowValue("txtYTilt", w_.TiltY);
  }
}

// Unlike Apply this commits all pages, so picks are collected whichever tab is shown. The dialog
// closes only after CommitAll succeeds; otherwise it stays open with the edits still in w_.
void FrmOptions::cmdOK_Click() {
  core::NumberBox::FinishAll(this);
  // A pick in a combo counts although the focus may not have left it (Enter, a mnemonic).
  cmbElement_Pick();
  cmbLaueGroup_Pick();
  if (!ReflectionListFits(std::nullopt)) return;
  if (CommitAll(w_, state_, services_)) accept();
}

void FrmOptions::cmdCancel_Click() { reject(); }

// Cancel, Esc and the title-bar close button all end here, so typed numbers are dropped on each of
// these ways out. They are dropped before the dialog closes, because closing moves the focus.
// Changes already committed with Apply are not undone, and w_ is left as it is for the next
// Form_Load to overwrite.
void FrmOptions::reject() {
  core::NumberBox::DiscardAll(this);
  QDialog::reject();
}

// Nothing is copied from w_ first, unlike for the lattice calculator; the program state goes in as
// last committed.
void FrmOptions::cmdOrientationCalculator_Click() { core::ShowOrientationCalculator(state_, services_, this); }

void FrmOptions::cmdCalculator_Click() {
  core::NumberBox::FinishAll(this);  // the calculator starts from the lattice as typed
  // These two go into the program state at once, so Cancel does not take them back. The strain is
  // reset each time so that one from an earlier calculation does not carry over.
  state_.CalcLattice = w_.LatticeBasis;
  state_.CalcStrain = Matrix3{};
  core::ShowLatticeParamCalc(state_, services_, this);
}

// The dialog is modal and gets the program state, not w_; it lives only for this call.
void FrmOptions::cmdStiffness_Click() {
  FrmStiffness stiffness(state_, services_, this);
  stiffness.exec();
}

// Puts a whole lattice into the working copy and its nine boxes. The program state does not change
// until Apply or OK, so Cancel still discards it.
void FrmOptions::SetWorkingLattice(const Matrix3& Basis) {
  w_.LatticeBasis = Basis;
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < 3; ++i)
      ShowValue("txtLatticeV_" + std::to_string(k + 1) + "_" + std::to_string(i), Basis[k][i]);
}

// Shows the angles without changing the mode: if the direction is the editable row, it stays so.
// SetWorkingSolution is the one that switches to Euler angles.
void FrmOptions::SetWorkingEulerAngles(const std::array<double, 3>& Euler) {
  w_.EulerAngles = Euler;
  for (int i = 0; i < 3; ++i) ShowValue("txtEulerAngles_" + std::to_string(i), Euler[i]);
}

// Takes over a lattice together with its orientation. Euler mode is switched on so that BeamMode
// is false and the boxes receiving the angles are the enabled ones. The first angle is converted
// with the magnetic rotation held in w_, while the other two go in unchanged. The flag is set
// last, when both parts are in the working copy.
void FrmOptions::SetWorkingSolution(const Matrix3& Lattice, const std::array<double, 3>& EulerAngles) {
  SetWorkingLattice(Lattice);
  optOrient_[0]->setChecked(true);
  optOrient_Click(0);
  SetWorkingEulerAngles({ShownPhi1(EulerAngles[0], w_.MagneticRotation), EulerAngles[1], EulerAngles[2]});
  w_.LatticeWithOrientation = true;
}

}  // namespace mirvo
