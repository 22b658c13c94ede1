// Every window of the program offscreen: no text of a visible label, button, check box, option
// button, text box, combo box, frame title or tab is wider than the room its control gives it,
// and the texts printed on the start-up logo and the About box keep clear of each other and of
// the picture's edges. Widths are measured with the fonts the system gives the controls.
#include "app/form1.h"
#include "app/frm_about.h"
#include "app/frm_options.h"
#include "app/frm_stiffness.h"
#include "app/printed_text.h"
#include "core/gui/calculator_dialogs.h"
#include "tests/app/gui_support.h"
#include "tests/app/program_fixture.h"
#include "workflow/gui/fit_dialogs.h"
#include "workflow/gui/frm_result_analysis.h"
#include "workflow/gui/frm_transformation_matrix.h"
#include "workspace/gui/form_pattern.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

namespace mirvo {
namespace {

// The text as drawn: "&" marks a mnemonic and is not drawn, "&&" is one "&".
QString Drawn(QString text) {
  text.replace("&&", QChar(0x1));
  text.remove('&');
  text.replace(QChar(0x1), "&");
  return text;
}

// The widest line of the text, without the blanks at its end, which show nothing.
int Width(const QFontMetrics& metrics, const QString& text) {
  int widest = 0;
  for (QString line : Drawn(text).split('\n')) {
    while (line.endsWith(' ')) line.chop(1);
    widest = std::max(widest, metrics.horizontalAdvance(line));
  }
  return widest;
}

// The room each kind of control gives its text, as the style lays the control out.
int Room(QWidget* w) {
  QStyle* style = w->style();
  if (auto* label = qobject_cast<QLabel*>(w)) return label->contentsRect().width() - 2 * label->margin();
  if (auto* button = qobject_cast<QAbstractButton*>(w)) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    const QStyle::SubElement contents = qobject_cast<QCheckBox*>(w)      ? QStyle::SE_CheckBoxContents
                                        : qobject_cast<QRadioButton*>(w) ? QStyle::SE_RadioButtonContents
                                                                         : QStyle::SE_PushButtonContents;
    return style->subElementRect(contents, &option, button).width();
  }
  if (auto* edit = qobject_cast<QLineEdit*>(w)) {
    // The frame, then the line edit's own margin of 2 pixels on each side, then its text margins.
    const int frame = edit->hasFrame() ? style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, edit) : 0;
    const QMargins margins = edit->textMargins();
    return edit->width() - 2 * frame - 4 - margins.left() - margins.right();
  }
  if (auto* combo = qobject_cast<QComboBox*>(w)) {
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = combo->isEditable();
    option.currentText = combo->currentText();
    option.subControls = QStyle::SC_All;
    return style->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo).width();
  }
  return -1;
}

QString Text(QWidget* w) {
  if (auto* label = qobject_cast<QLabel*>(w)) return label->text();
  if (auto* button = qobject_cast<QAbstractButton*>(w)) return button->text();
  if (auto* edit = qobject_cast<QLineEdit*>(w)) return edit->text();
  if (auto* combo = qobject_cast<QComboBox*>(w)) return combo->currentText();
  return {};
}

// What is cut in the shown part of Window, one line per text; empty when everything fits.
std::vector<std::string> ClippedTexts(QWidget* window) {
  std::vector<std::string> cut;
  const auto report = [&](QWidget* w, const QString& text, int needed, int room) {
    std::ostringstream line;
    line << w->metaObject()->className() << " '" << w->objectName().toStdString() << "' \""
         << text.toStdString() << "\" needs " << needed << " pixels and has " << room;
    cut.push_back(line.str());
  };
  for (QWidget* w : window->findChildren<QWidget*>()) {
    if (!w->isVisible()) continue;
    const QFontMetrics metrics(w->font());
    if (auto* box = qobject_cast<QGroupBox*>(w)) {
      if (box->title().isEmpty()) continue;
      QStyleOptionGroupBox option;
      option.initFrom(box);
      option.text = box->title();
      option.textAlignment = box->alignment();
      option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
      const QRect label = box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
      const int room = std::min(label.width(), box->width() - label.left());
      if (Width(metrics, box->title()) > room) report(w, box->title(), Width(metrics, box->title()), room);
      continue;
    }
    if (auto* tabs = qobject_cast<QTabBar*>(w)) {
      for (int i = 0; i < tabs->count(); ++i)
        if (Width(metrics, tabs->tabText(i)) > tabs->tabRect(i).width())
          report(w, tabs->tabText(i), Width(metrics, tabs->tabText(i)), tabs->tabRect(i).width());
      continue;
    }
    const QString text = Text(w);
    if (text.trimmed().isEmpty()) continue;
    if (auto* label = qobject_cast<QLabel*>(w); label && (label->wordWrap() || Qt::mightBeRichText(text))) continue;
    const int room = Room(w);
    if (room >= 0 && Width(metrics, text) > room) report(w, text, Width(metrics, text), room);
  }
  return cut;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& l : lines) all += "\n  " + l;
  return all;
}

// The checker itself: a text it must find cut, and one it must let pass.
TEST(ClippedTextCheck, FindsATextWiderThanItsControlAndPassesOneThatFits) {
  test::EnsureApplication();
  QWidget window;
  auto* narrow = new QPushButton("A caption far too long for its button", &window);
  narrow->setGeometry(0, 0, 60, 24);
  auto* wide = new QLabel("Fits", &window);
  wide->setGeometry(0, 30, 200, 20);
  auto* box = new QLineEdit("123456789012345678901234567890", &window);
  box->setGeometry(0, 60, 40, 22);
  window.show();
  const std::vector<std::string> cut = ClippedTexts(&window);
  ASSERT_EQ(cut.size(), 2u) << Joined(cut);
  EXPECT_NE(cut[0].find("QPushButton"), std::string::npos);
  EXPECT_NE(cut[1].find("QLineEdit"), std::string::npos);
}

class WindowTexts : public test::ProgramGuiTest {
 protected:
  void SetUp() override {
    ProgramGuiTest::SetUp();
    CopyScatteringTable();
  }
  // Shows Window, lets its layout settle and checks its texts.
  void Expect(QWidget* window, const std::string& what) {
    if (!window->isVisible()) window->show();
    QCoreApplication::processEvents();
    const std::vector<std::string> cut = ClippedTexts(window);
    EXPECT_TRUE(cut.empty()) << what << Joined(cut);
  }
};

// The program as composed, with its tuning frame and profile tools filled.
TEST_F(WindowTexts, MainWindowWithItsToolsAndThePatternWindow) {
  ASSERT_TRUE(form->Form_Load({"p.mcpr"}, Folder().string()));
  Expect(form, "main window");
  Expect(form->Pattern(), "pattern window");
  QWidget* profiles = form->findChild<QWidget*>("frmGetProfiles");
  ASSERT_NE(profiles, nullptr);
  profiles->setVisible(true);
  profiles->setEnabled(true);
  form->setFixedHeight(kForm1ProfileHeight);
  Expect(form, "main window with the profile tools");
  // The coordinates label with the widest texts the editor writes into it.
  for (const char* shown : {"( -1234, -1234)", "L. Dev. : 12.34"}) {
    form->Pattern()->lblCoordinates()->setText(shown);
    Expect(form->Pattern(), shown);
  }
}

TEST_F(WindowTexts, EveryPageOfTheSettingsDialogAndTheStiffnessDialog) {
  FrmOptions options(*state, services);
  options.conversions = LibraryConversions();
  test::WithModal([&] { options.exec(); },
                  [&](QDialog* dialog) {
                    for (int tab = 0; tab < 6; ++tab) {
                      options.tbsOptions()->setCurrentIndex(tab);
                      Expect(dialog, "Settings page " + std::to_string(tab + 1));
                    }
                    dialog->reject();
                  });
  FrmStiffness stiffness(*state, services);
  Expect(&stiffness, "stiffness dialog");
}

TEST_F(WindowTexts, CalculatorsFitDialogsAndResults) {
  state->CalcLattice = state->LatticeBasis;
  core::FrmLatticeParamCalc lattice(*state, services);
  Expect(&lattice, "lattice-parameter calculator");
  core::FrmOrientationCalculator orientation(*state, services);
  Expect(&orientation, "orientation calculator");
  workflow::Form2 strain(*state, services);
  Expect(&strain, "strain fit dialog");
  workflow::FrmFittingPlaneStress stress(*state, services, nullptr);
  Expect(&stress, "plane-stress fit dialog");
  workflow::FrmTransformationMatrix matrix(*state, services);
  Expect(&matrix, "transformation matrix");
  workflow::FrmResultAnalysis results(*state, services, (Folder() / "Sensitivity.res").string());
  Expect(&results, "results window");
}

// The printed logo texts: each lies inside its picture and no two of them touch.
struct Logo {
  const char* name;
  std::function<std::vector<PrintedText>()> texts;
  QSize picture;
};

void PrintTo(const Logo& c, std::ostream* os) { *os << c.name; }

class LogoTexts : public ::testing::TestWithParam<Logo> {};

TEST_P(LogoTexts, LieInsideThePictureAndClearOfEachOther) {
  test::EnsureApplication();
  const std::vector<PrintedText> texts = GetParam().texts();
  const QRect picture(QPoint(0, 0), GetParam().picture);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const QRect ink = InkRect(texts[i]);
    EXPECT_TRUE(picture.contains(ink)) << texts[i].text.toStdString();
    for (std::size_t j = i + 1; j < texts.size(); ++j)
      EXPECT_FALSE(ink.intersects(InkRect(texts[j])))
          << '"' << texts[i].text.toStdString() << "\" and \"" << texts[j].text.toStdString() << '"';
  }
}

INSTANTIATE_TEST_SUITE_P(Pictures, LogoTexts,
                         ::testing::Values(Logo{"StartUpLogo", SplashTexts, QSize(512, 512)},
                                           Logo{"AboutBox", AboutTexts, QSize(401, 257)}),
                         [](const auto& info) { return std::string(info.param.name); });

// The About box prints exactly these texts: its picture differs from the background where they stand.
TEST(AboutBox, ShowsItsTexts) {
  test::EnsureApplication();
  FrmAbout about;
  const QImage& picture = about.Picture();
  for (const PrintedText& text : AboutTexts()) {
    const QRect ink = InkRect(text);
    int dark = 0;
    for (int y = ink.top(); y <= ink.bottom(); ++y)
      for (int x = ink.left(); x <= ink.right(); ++x) dark += qGray(picture.pixel(x, y)) < 128;
    EXPECT_GT(dark, 0) << text.text.toStdString();
  }
}

}  // namespace
}  // namespace mirvo
