// A test in its own folder with the program folder's solver library loaded by file name, as the
// main program loads it, and its two exports resolved.
#pragma once

#include "solver/strain_solver.h"
#include "tests/support/test_folder.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

namespace mirvo::solver::test {

class LoadedSolverTest : public mirvo::test::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    const std::string path = (mirvo::test::ProgramDir() / "libMirvoCalc.so").string();
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
    solve_ = reinterpret_cast<StrainSolverFunction>(dlsym(handle_, "StrainSolver"));
    status_ = reinterpret_cast<StrainSolverStatusFunction>(dlsym(handle_, "StrainSolverStatus"));
    ASSERT_NE(solve_, nullptr);
    ASSERT_NE(status_, nullptr);
  }
  void TearDown() override {
    if (handle_) dlclose(handle_);
    TempFolderTest::TearDown();
  }

  void* handle_ = nullptr;
  StrainSolverFunction solve_ = nullptr;
  StrainSolverStatusFunction status_ = nullptr;
};

}  // namespace mirvo::solver::test
