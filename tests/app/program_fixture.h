// A case with the whole program composed offscreen, as main() composes it: the shell test's
// program folder, recording double and program state, and the composition root over them.
#pragma once

#include "app/composition_root.h"
#include "app/form1.h"
#include "tests/app/gui_support.h"

#include <memory>

namespace mirvo::test {

class ProgramGuiTest : public ShellGuiTest {
 protected:
  void SetUp() override {
    ShellGuiTest::SetUp();
    root = std::make_unique<CompositionRoot>(*state, services, *shell);
    form = &root->MainWindow();
  }
  void TearDown() override {
    form = nullptr;
    root.reset();
    ShellGuiTest::TearDown();
  }

  std::unique_ptr<CompositionRoot> root;
  Form1* form = nullptr;
};

}  // namespace mirvo::test
