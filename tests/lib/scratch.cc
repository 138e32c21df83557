/*
 * Each test gets a new scratch directory in SetUp, removed in TearDown.
 */
#include "tests/lib/scratch.h"

namespace velk::test {

void scratch_dir_test::SetUp() {
  scratch_ = std::make_unique<scratch_dir>();
  dir_ = scratch_->path();
}

void scratch_dir_test::TearDown() {
  scratch_.reset();
}

} // namespace velk::test
