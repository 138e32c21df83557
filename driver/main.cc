#include "driver/driver.h"
#include "support/standard_output.h"

int main(int argc, char** argv) {
  // Before anything is opened: a closed standard descriptor must not be
  // taken by a file of the driver's own.
  velk::hold_standard_descriptors();
  velk::driver the_driver;
  return the_driver.main(argc, argv);
}
