#include "driver/run_state.h"

#include <gtest/gtest.h>

namespace velk {
namespace {

// A new run starts the option variables at the values init_options_struct
// gives them, not merely at zero, with no texts or requests; and the specs
// layer's part reads the options of this record, or a spec function would
// see variables the option handlers never wrote.
TEST(RunState, NewRunStartsTheOptionsAndLinksTheLayers) {
  run_state state;
  const options_run_state& options = state.options;
  EXPECT_EQ(state.specs.options, &state.options);
  EXPECT_EQ(options.values.opt_time, 0);
  EXPECT_EQ(options.values.flag_short_enums, 2);
  EXPECT_EQ(options.values.dwarf_version, 5);
  EXPECT_EQ(options.values_set.opt_time, 0);
  EXPECT_TRUE(options.help_requests.empty());
  EXPECT_TRUE(options.texts.empty());
}

} // namespace
} // namespace velk
