// Scratch directories for tests (scratch_dir.h), and a fixture that gives
// each test of a suite a fresh one.
#pragma once

#include "tests/lib/scratch_dir.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace velk::test {

// A fixture whose tests each get a fresh scratch directory, dir_.
class scratch_dir_test : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;
  std::string dir_;

private:
  std::unique_ptr<scratch_dir> scratch_;
};

} // namespace velk::test
