// velk-ar, velk-nm or velk-ranlib, as the build chooses: VELK_WRAPPER names
// the personality (velk_ar, velk_nm or velk_ranlib of archive_wrapper.h).
#include "support/standard_output.h"
#include "wrappers/archive_wrapper.h"

int main(int argc, char** argv) {
  // Before anything is opened, so that the tool run gets no file of ours
  // as a standard stream.
  velk::hold_standard_descriptors();
  return velk::wrappers::run_wrapper(velk::wrappers::VELK_WRAPPER, argc, argv);
}
