// A fixture for tests that change the locale: each leaves the POSIX locale
// behind, as the other tests of the program expect, and LC_ALL as it found
// it (the test itself starts with LC_ALL=C).
#pragma once

#include "diagnostics/message_catalog.h"
#include "tests/lib/process_state.h"

#include <gtest/gtest.h>

namespace velk::test {

class posix_locale_test : public ::testing::Test {
protected:
  void TearDown() override {
    lc_all_.set("C");
    init_message_catalog();
    prepare_message_locale();
  }
  scoped_env lc_all_{"LC_ALL", "C"};
};

} // namespace velk::test
