#include "driver/run_state.h"
#include "options/decode.h"

#include <gtest/gtest.h>

namespace velk {
namespace {

// The options layer reaches its part through its own accessor; each
// binding must move it with the record, or an option handler would write
// variables the driver never reads.
TEST(RunState, TheOptionsLayerSeesTheBoundRecord) {
  run_state& own = run();
  EXPECT_EQ(&options_run(), &own.options);
  {
    run_state mine;
    run_record.bind(mine);
    EXPECT_EQ(&run(), &mine);
    EXPECT_EQ(&options_run(), &mine.options);
    run_record.unbind(mine);
  }
  EXPECT_EQ(&run(), &own);
  EXPECT_EQ(&options_run(), &own.options);
}

// A fresh run starts the option variables at the values init_options_struct
// gives them, not merely at zero, and forgets the texts and requests of the
// last run.
TEST(RunState, FreshRunRestartsTheOptions) {
  run().options.values.opt_time = 1;
  run().options.values.flag_short_enums = 0;
  run().options.values_set.opt_time = 1;
  run().options.help_requests.push_back("params");
  save_option_text(options_run().texts, "-fsomething");
  run_record.fresh();
  const options_run_state& options = options_run();
  EXPECT_EQ(&options, &run().options);
  EXPECT_EQ(options.values.opt_time, 0);
  EXPECT_EQ(options.values.flag_short_enums, 2);
  EXPECT_EQ(options.values.dwarf_version, 5);
  EXPECT_EQ(options.values_set.opt_time, 0);
  EXPECT_TRUE(options.help_requests.empty());
  EXPECT_TRUE(options.texts.empty());
}

} // namespace
} // namespace velk
