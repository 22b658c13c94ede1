// The Settings dialog frmOptions: a tab strip over six pages that edit the working copy
// (app/settings_model.h); Apply commits the selected page, OK everything, Cancel nothing.
//
// The dialog object lives for the whole run, so its working copy persists between openings.
// Every numeric box runs its rule (app/settings_validation.h) when its text is set by the dialog
// and when the user has finished editing it (Enter, the focus leaving it, OK, Apply, another
// page): never on a partial text, which stays as typed and shows red while the rule would
// change it (core/gui/number_box.h). Once editing has finished, the working field holds the
// value shown. Widget object names are the control names; array members carry their index
// ("txtEulerAngles_0").
#pragma once

#include "model/handler_guard.h"
#include "model/platform_services.h"
#include "model/program_state.h"
#include "app/settings_model.h"
#include "app/settings_validation.h"
#include "workflow/abinitio_indexing.h"

#include <QDialog>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTabBar;

namespace mirvo {

inline constexpr char kScatteringReadError[] = "reading file 'f0_WaasKirf.dat'";

// The Laue-group list, in the order of LaueGroup 1..11.
const std::vector<std::string>& LaueGroupEntries();

class FrmOptions : public QDialog, public workflow::AbInitioWorkingCopy {
  Q_OBJECT
 public:
  FrmOptions(ProgramState& State, PlatformServices& Services, QWidget* parent = nullptr);
  ~FrmOptions() override;

  // Loads (working copy, lists, controls, page SettingsTab) and shows the dialog modally.
  int exec() override;

  // The outside orientation conversions; unset, the beam direction is neither computed nor used.
  OrientationConversions conversions;

  // For the ab-initio indexing: the chosen cell into the working lattice and its nine boxes,
  // and its orientation into the working Euler angles and their boxes. Nothing is committed.
  void SetWorkingLattice(const Matrix3& Basis);
  void SetWorkingEulerAngles(const std::array<double, 3>& Euler);
  // Both at once (Euler angles as the program state keeps them, phi1 without MagneticRotation);
  // the orientation page turns to its Euler angles, and Apply or OK commits the two together.
  void SetWorkingSolution(const Matrix3& Lattice, const std::array<double, 3>& EulerAngles) override;

  const SettingsWorkingCopy& Working() const { return w_; }
  int SelectedTab() const;  // 1..6
  QTabBar* tbsOptions() const { return tabs_; }

 public slots:
  // Cancel, Esc and the close box: what was typed and not finished is dropped.
  void reject() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private slots:
  void cmdOK_Click();
  void cmdCancel_Click();
  void cmdApply_Click();
  void tbsOptions_Click();
  void cmdOrientationCalculator_Click();
  void cmdCalculator_Click();
  void cmdStiffness_Click();
  void optOrient_Click(int Index);
  void optFoilNormal_Click(int Index);
  void optIndexingStrategy_Click(int Index);
  void cmbNumberOfElements_Click();
  void cmbElementNo_Click();
  void cmbElement_Pick();
  void cmbNumberOfAtoms_Click();
  void cmbAtomNo_Click();
  void cmbLaueGroup_Pick();
  void PictureClick(int Swatch);  // 1, 2, 3 for Picture1, Picture2, Picture3

 private:
  // One numeric text box and its working field.
  struct Box {
    QLineEdit* edit = nullptr;
    const BoxRule* rule = nullptr;
    std::function<double()> get;
    std::function<void(double)> set;
  };

  void BuildPages();
  QWidget* BuildOrientationPage();
  QWidget* BuildMicroscopePage();
  QWidget* BuildLatticePage();
  QWidget* BuildUnitCellPage();
  QWidget* BuildSimulationPage();
  QWidget* BuildMiscellanyPage();
  QLineEdit* AddBox(QWidget* parent, const std::string& name, const std::string& rule, const QString& tip,
                    std::function<double()> get, std::function<void(double)> set);
  void Form_Load();
  void ShowSettings();
  void FillUnitCellLists();
  void LoadScatteringElements();
  void FillLaueGroups();
  // Sets a box's text and runs its rule, whether or not the text changed.
  void ShowValue(const std::string& box, double value);
  void RefreshBox(const std::string& box);
  void ShowAtom();
  void PaintSwatches();
  void SelectTab(int Tab);
  // Whether the reflection list that Apply on Page (OK: none) would leave fits the list's
  // capacities; otherwise the message naming the one exceeded, and nothing is committed.
  bool ReflectionListFits(std::optional<SettingsPage> Page);

  ProgramState& state_;
  PlatformServices& services_;
  HandlerGuard guard_{&state_, services_};
  SettingsWorkingCopy w_;
  std::map<std::string, Box> boxes_;
  char decimal_ = '.';
  BgrColour lastPicked_ = 0;

  QTabBar* tabs_ = nullptr;
  QStackedWidget* stack_ = nullptr;
  std::vector<QWidget*> pages_;
  QRadioButton* optOrient_[2] = {};
  QRadioButton* optFoilNormal_[2] = {};
  QRadioButton* optIndexingStrategy_[4] = {};
  QLabel* lblEuler_ = nullptr;
  QLabel* lblDirectBeam_ = nullptr;
  QLabel* lblTiltX_ = nullptr;
  QLabel* lblTiltY_ = nullptr;
  QLabel* lblFoilNormal_ = nullptr;
  QComboBox* cmbNumberOfElements_ = nullptr;
  QComboBox* cmbElementNo_ = nullptr;
  QComboBox* cmbElement_ = nullptr;
  QComboBox* cmbNumberOfAtoms_ = nullptr;
  QComboBox* cmbAtomNo_ = nullptr;
  QComboBox* cmbLaueGroup_ = nullptr;
  QPushButton* cmdAbInitioIndexing_ = nullptr;
  QLabel* swatch_[3] = {};
  QCheckBox* chkBeepOn_ = nullptr;
  QCheckBox* chkGerigKlein_ = nullptr;
  QCheckBox* chkMask_ = nullptr;
};

}  // namespace mirvo
