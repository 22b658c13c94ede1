// The candidate window frmAbInitioResults ("Selection of primitive basis") of ab-initio
// indexing: one option and one label per candidate primitive cell, the check box " Run LePage",
// OK and Cancel.
//
// The window takes the captions the controller read from "LePage.inp" (workflow/abinitio_files.h,
// CandidateCaptions: at most ten). Sizes are the window's own, in twips (15 twips = 1
// pixel), and apply to the window's inner area: rows 480 apart, the height k·480 + 1590 and the
// top of the buttons and the check box k·480 + 480 for k candidates; without a candidate 2070
// and 960, the check box greyed and label 0 saying so. The width follows the widest caption.
// Closing the window by its frame (or Escape) counts as Cancel.
#pragma once

#include "workflow/abinitio_indexing.h"

#include <QDialog>

#include <array>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace mirvo::workflow {

inline constexpr int kMaxCandidates = 10;
inline constexpr int kTwipsPerPixel = 15;
inline constexpr int kCandidateRowTwips = 480;
// The caption of label 0 when there is no candidate: 81 blanks, then the sentence.
inline constexpr char kNoSolutionsCaption[] =
    "                                                                                 There are no solutions!";

class FrmAbInitioResults : public QDialog {
  Q_OBJECT
 public:
  // Captions beyond the tenth are not shown.
  explicit FrmAbInitioResults(const std::vector<std::string>& Captions, QWidget* Parent = nullptr);

  // The user's choice once the window is closed: ChosenBasis 0 after Cancel, the frame, or
  // without a candidate; RunLePage only when the check box is checked (greyed counts as not).
  CandidateChoice Choice() const { return choice_; }
  int SelectedCandidate() const { return selected_; }
  int CandidateCount() const { return count_; }

 public slots:
  void reject() override;  // the frame's close button and Escape: Cancel

 private slots:
  void optSavedBases_Click(int Index);
  void cmdOK_Click();
  void cmdCancel_Click();

 private:
  void Form_Load(const std::vector<std::string>& Captions);

  std::array<QRadioButton*, kMaxCandidates> optSavedBases_{};
  std::array<QLabel*, kMaxCandidates> lblSavedBases_{};
  QCheckBox* chkRunLePage_ = nullptr;
  QPushButton* cmdOK_ = nullptr;
  QPushButton* cmdCancel_ = nullptr;
  int count_ = 0;
  int selected_ = 0;  // SelectedCandidate, 1-based; 0 = none
  CandidateChoice choice_{};
};

}  // namespace mirvo::workflow
