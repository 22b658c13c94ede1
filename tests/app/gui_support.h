// Support of the shell's GUI tests: one QApplication, a temporary program folder per case, and
// modal dialogs answered from a queued call instead of a person.
#pragma once

#include "model/module_shell.h"
#include "model/platform_services_double.h"
#include "model/program_state.h"
#include "common/number_text.h"
#include "tests/support/test_folder.h"

#include <QApplication>
#include <QByteArray>
#include <QSize>
#include <QDialog>
#include <QTimer>

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace mirvo::test {

// Screen, when valid, is the size in pixels of the offscreen platform's one screen for the cases
// of this process (each ctest case is a process of its own); the platform reads it from a
// configuration file written into Folder when the application is made. Without it the platform
// keeps its own screen.
inline void EnsureApplication(const QSize& Screen = QSize(), const std::filesystem::path& Folder = {}) {
  static int argc = 1;
  static char name[] = "app_gui_tests";
  static char* argv[] = {name, nullptr};
  if (QApplication::instance() != nullptr) return;
  if (Screen.isValid() && qgetenv("QT_QPA_PLATFORM") == "offscreen") {
    const std::filesystem::path config = Folder / "offscreen_screen.json";
    WriteFile(config, "{ \"screens\": [ { \"name\": \"test\", \"x\": 0, \"y\": 0, \"width\": " +
                          std::to_string(Screen.width()) + ", \"height\": " + std::to_string(Screen.height()) +
                          ", \"logicalDpi\": 96 } ] }");
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + QByteArray::fromStdString(config.string()));
  }
  new QApplication(argc, argv);
}

// Runs Inside with the modal dialog that is open once Show has opened it; Inside must close it.
inline void WithModal(const std::function<void()>& Show, const std::function<void(QDialog*)>& Inside) {
  QTimer::singleShot(0, [Inside] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr) << "no modal dialog is open";
    Inside(dialog);
  });
  Show();
}

// Answers each modal window as it opens, by its object name, in order; a window out of turn
// is a failure and is rejected, and so is one left waiting for a minute.
class ModalScript : public QObject {
 public:
  struct Step {
    QString window;
    std::function<void(QDialog*)> act;
  };
  explicit ModalScript(std::deque<Step> steps) : steps_(std::move(steps)) {
    connect(&timer_, &QTimer::timeout, this, [this] { Poll(); });
    timer_.start(10);
  }
  std::vector<QString> seen;

 private:
  void Poll() {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    if (++ticks_ > 6000) {  // a minute: something waits for an answer that never comes
      ADD_FAILURE() << "stuck in " << dialog->objectName().toStdString();
      dialog->reject();
      return;
    }
    // A window is answered once; the next one may live at the same address.
    if (dialog->property("answered").toBool()) return;
    dialog->setProperty("answered", true);
    seen.push_back(dialog->objectName());
    if (steps_.empty() || steps_.front().window != dialog->objectName()) {
      ADD_FAILURE() << "unexpected window " << dialog->objectName().toStdString();
      dialog->reject();
      return;
    }
    Step step = steps_.front();
    steps_.pop_front();
    step.act(dialog);
  }
  std::deque<Step> steps_;
  QTimer timer_;
  int ticks_ = 0;
};

// A case with its own program folder (with a blank in its name), the recording double and a
// program state with the start values.
class ShellGuiTest : public TempFolderTest {
 protected:
  // The offscreen screen of the case (see EnsureApplication); invalid: the platform's own.
  virtual QSize VirtualScreen() const { return QSize(); }

  void SetUp() override {
    TempFolderTest::SetUp();
    EnsureApplication(VirtualScreen(), Folder());
    program = std::filesystem::absolute(Folder() / "program folder");
    std::filesystem::create_directory(program);
    SetAppFolderOverride(program.string());
    shell = std::make_unique<ModuleShell>(services, AppFolder());
    state = std::make_unique<ProgramState>();
    SetDefaults(*state);
  }
  void TearDown() override {
    SetAppFolderOverride("");
    TempFolderTest::TearDown();
  }
  // Copies the build's scattering-factor table into the case's program folder.
  void CopyScatteringTable() {
    std::filesystem::copy_file(ProgramDir() / "f0_WaasKirf.dat", program / "f0_WaasKirf.dat");
  }

  std::filesystem::path program;
  RecordingPlatformServices services;
  std::unique_ptr<ModuleShell> shell;
  std::unique_ptr<ProgramState> state;
};

}  // namespace mirvo::test
