#include "driver/driver.h"
#include "support/standard_output.h"

int main(int argc, char** argv) {
  // Before anything is opened: a closed standard descriptor must not be
  // taken by a file of the driver's own.
  velk::hold_standard_descriptors();
  // The run's record is never destroyed: the process ends when main
  // returns, and freeing its lists piece by piece would only cost time.
  [[clang::no_destroy]] static velk::driver the_driver;
  return the_driver.main(argc, argv);
}
