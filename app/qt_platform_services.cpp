/*
 * Carries out the program's requests for dialogs, sounds, cursors and child processes with Qt,
 * translating between the program's own types and Qt's. Dialogs are modal and hang on the window
 * found by DialogParent; a cancelled file or colour dialog comes back as an empty result. Cursors
 * are loaded first and then assigned by the id that loading returned, while sound effects are
 * created on first use and kept by path. The calls need a living QApplication.
 */
#include "app/qt_platform_services.h"

#include "app/child_process.h"

#include <QApplication>
#include <QColorDialog>
#include <QFile>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QSoundEffect>
#include <QUrl>
#include <QWidget>

#include <optional>
#include <utility>

namespace mirvo {
namespace {

// A modal dialog comes first, so that a box raised from inside it opens above it and can be
// answered. With no active window the result is null and the dialog has no parent.
QWidget* DialogParent() {
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  return QApplication::activeWindow();
}

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Folder "/data" and file "a.txt" give "/data/a.txt"; with one of them empty the other is used
// alone. A file name that is already absolute is kept by filePath as it is.
QString StartPath(const FileDialogRequest& request) {
  if (request.fileName.empty()) return Q(request.folder);
  if (request.folder.empty()) return Q(request.fileName);
  return QDir(Q(request.folder)).filePath(Q(request.fileName));
}

// The box's buttons and the answers they give.
constexpr std::pair<MessageAnswer, QMessageBox::StandardButton> kAnswerButtons[] = {
    {MessageAnswer::Ok, QMessageBox::Ok},       {MessageAnswer::Cancel, QMessageBox::Cancel},
    {MessageAnswer::Yes, QMessageBox::Yes},     {MessageAnswer::No, QMessageBox::No},
    {MessageAnswer::Retry, QMessageBox::Retry},
};

QMessageBox::StandardButton StandardButtonOf(MessageAnswer answer) {
  for (const auto& [a, button] : kAnswerButtons)
    if (a == answer) return button;
  return QMessageBox::NoButton;
}

std::optional<MessageAnswer> AnswerOf(int button) {
  for (const auto& [answer, b] : kAnswerButtons)
    if (b == button) return answer;
  return std::nullopt;
}

}  // namespace

// Constructor and destructor are defined here because the header only declares QSoundEffect, and
// the unique_ptr in sounds_ needs the complete type to delete it.
QtPlatformServices::QtPlatformServices() = default;
QtPlatformServices::~QtPlatformServices() = default;

MessageAnswer QtPlatformServices::ShowMessage(const MessageRequest& request) {
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  switch (request.icon) {
    case MessageIcon::None:
      icon = QMessageBox::NoIcon;
      break;
    case MessageIcon::Critical:
      icon = QMessageBox::Critical;
      break;
    case MessageIcon::Question:
      icon = QMessageBox::Question;
      break;
    case MessageIcon::Exclamation:
      icon = QMessageBox::Warning;
      break;
    case MessageIcon::Information:
      icon = QMessageBox::Information;
      break;
  }
  QMessageBox::StandardButtons buttons = QMessageBox::Ok;
  // Each case below picks a closeAnswer that is among its own buttons, as setEscapeButton
  // requires: No for YesNo, Cancel where there is one.
  QMessageBox::StandardButton closeAnswer = QMessageBox::Ok;
  switch (request.buttons) {
    case MessageButtons::Ok:
      buttons = QMessageBox::Ok;
      closeAnswer = QMessageBox::Ok;
      break;
    case MessageButtons::OkCancel:
      buttons = QMessageBox::Ok | QMessageBox::Cancel;
      closeAnswer = QMessageBox::Cancel;
      break;
    case MessageButtons::YesNo:
      buttons = QMessageBox::Yes | QMessageBox::No;
      closeAnswer = QMessageBox::No;
      break;
    case MessageButtons::YesNoCancel:
      buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
      closeAnswer = QMessageBox::Cancel;
      break;
    case MessageButtons::RetryCancel:
      buttons = QMessageBox::Retry | QMessageBox::Cancel;
      closeAnswer = QMessageBox::Cancel;
      break;
  }
  // A box without a title of its own carries the program's name, as the desktop does.
  const QString title = request.title.empty() ? QStringLiteral("MirvoCalc") : Q(request.title);
  // Texts join their lines with CR LF or a lone CR, as the program writes them; Qt breaks at LF.
  QString text = Q(request.text);
  // The pair goes first: replacing lone CRs before it would turn "a\r\nb" into two line breaks.
  text.replace("\r\n", "\n");
  text.replace('\r', '\n');
  QMessageBox box(icon, title, text, buttons, DialogParent());
  // Without this Qt guesses the format, and a text that looks like markup would be shown as rich
  // text.
  box.setTextFormat(Qt::PlainText);
  box.setEscapeButton(closeAnswer);
  if (request.defaultAnswer) {
    const QMessageBox::StandardButton answerButton = StandardButtonOf(*request.defaultAnswer);
    // A default that is not among the box's buttons, such as Yes in an OkCancel box, is ignored
    // and Qt chooses.
    if (buttons.testFlag(answerButton)) box.setDefaultButton(answerButton);
  }
  // A box closed without a button (its close box, Escape) gives the answer of closeAnswer.
  if (const auto answer = AnswerOf(box.exec())) return *answer;
  return AnswerOf(closeAnswer).value_or(MessageAnswer::Ok);
}

std::vector<std::string> QtPlatformServices::OpenFileDialog(const FileDialogRequest& request, bool multiple) {
  std::vector<std::string> chosen;
  if (multiple) {
    for (const QString& path :
         QFileDialog::getOpenFileNames(DialogParent(), Q(request.title), StartPath(request), Q(request.filter))) {
      chosen.push_back(path.toStdString());
    }
  } else {
    const QString path =
        QFileDialog::getOpenFileName(DialogParent(), Q(request.title), StartPath(request), Q(request.filter));
    // Cancelling gives an empty path, which must not reach the caller as a chosen file.
    if (!path.isEmpty()) chosen.push_back(path.toStdString());
  }
  return chosen;
}

std::optional<std::string> QtPlatformServices::SaveFileDialog(const FileDialogRequest& request) {
  const QString path =
      QFileDialog::getSaveFileName(DialogParent(), Q(request.title), StartPath(request), Q(request.filter));
  if (path.isEmpty()) return std::nullopt;
  return path.toStdString();
}

std::optional<BgrColour> QtPlatformServices::ChooseColour(BgrColour start) {
  const QColor colour =
      QColorDialog::getColor(QColor(ColourRed(start), ColourGreen(start), ColourBlue(start)), DialogParent());
  // An invalid colour is how Qt reports a cancelled dialog.
  if (!colour.isValid()) return std::nullopt;
  return RgbToColour(colour.red(), colour.green(), colour.blue());
}

void QtPlatformServices::PlaySoundFile(const std::string& path) {
  if (!QFileInfo::exists(Q(path))) return;
  // The effect stays in the map because play() only starts the sound, and destroying the object
  // would cut it off. The existence test above keeps missing paths from leaving entries here.
  auto& effect = sounds_[path];
  if (!effect) {
    effect = std::make_unique<QSoundEffect>();
    effect->setSource(QUrl::fromLocalFile(Q(path)));
  }
  effect->play();  // returns at once; a missing audio device only makes it silent
}

void QtPlatformServices::Beep() { QApplication::beep(); }

QPoint QtPlatformServices::CursorHotSpot(const std::string& path) {
  QFile file(Q(path));
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray head = file.read(14);
  // ICONDIR: reserved 0, type 2 (cursor), count; the first ICONDIRENTRY follows at byte 6 and
  // keeps the hot spot's x and y as little-endian 16-bit values at its bytes 4 and 6.
  if (head.size() < 14 || static_cast<unsigned char>(head[2]) != 2) return {};
  // The casts to unsigned char stop bytes from 0x80 up being sign-extended. Bytes 0x0A, 0x01 give
  // 10 + 256 = 266.
  const auto u16 = [&head](int at) {
    return static_cast<int>(static_cast<unsigned char>(head[at])) |
           (static_cast<int>(static_cast<unsigned char>(head[at + 1])) << 8);
  };
  // The entry starts at byte 6, so its bytes 4 and 6 are 10 and 12 of the file; the second value
  // ends at byte 13, the last of the 14 read.
  return {u16(10), u16(12)};
}

CursorId QtPlatformServices::LoadCursorFile(const std::string& path) {
  QImage image(Q(path));
  if (image.isNull()) return 0;
  const QPoint hot = CursorHotSpot(path);
  // Ids start at 1, which leaves 0 for a failed load. Loading the same file again gives a new id
  // and a second stored cursor.
  const CursorId id = nextCursor_++;
  cursors_.emplace(id, QCursor(QPixmap::fromImage(image), hot.x(), hot.y()));
  return id;
}

// Sets the cursor on every existing widget of that object name, so widgets created later are not
// reached. Id 0 or an unknown id removes the widget's own cursor, and it shows its parent's again.
void QtPlatformServices::SetWidgetCursor(const std::string& widgetName, CursorId cursor) {
  const QString name = Q(widgetName);
  for (QWidget* widget : QApplication::allWidgets()) {
    if (widget->objectName() != name) continue;
    const auto found = cursors_.find(cursor);
    if (cursor == 0 || found == cursors_.end()) {
      widget->unsetCursor();
    } else {
      widget->setCursor(found->second);
    }
  }
}

// Qt stacks override cursors, so repeated calls pile up; RestoreDefaultCursor empties the whole
// stack, and one call ends them all.
void QtPlatformServices::ShowWaitCursor() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }

void QtPlatformServices::RestoreDefaultCursor() {
  while (QApplication::overrideCursor() != nullptr) QApplication::restoreOverrideCursor();
}

int QtPlatformServices::SystemTextHeight() {
  // The system font of the desktop the checks were made for is 12 points high, which is 16
  // pixels at 96 DPI; the same font on this screen gives the height that is compared.
  if (QGuiApplication::primaryScreen() == nullptr) return -1;
  QFont font = QApplication::font();
  font.setPointSizeF(12.0);
  // QFontInfo reports the font actually matched, not the one requested. At 120 DPI, 12 points are
  // 12 × 120 / 72 = 20 pixels, above the limit of 16 in IsSmallFonts; the -1 returned without a
  // screen counts there as small.
  return QFontInfo(font).pixelSize();
}

// Event handlers run inside this call, so the caller's state may have changed when it returns.
void QtPlatformServices::ProcessPendingEvents() { QCoreApplication::processEvents(); }

ProcessResult QtPlatformServices::RunProcess(const ProcessRequest& request) { return RunChildProcess(request); }

}  // namespace mirvo
