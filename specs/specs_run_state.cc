#include "specs/specs_run_state.h"

namespace velk {

namespace {

// Constant-initialised: a binding made by another object's initialiser is
// never overwritten.
specs_run_state* bound_state = nullptr;

} // namespace

specs_run_state& specs_run() {
  if (bound_state == nullptr) {
    static specs_run_state own;
    bound_state = &own;
  }
  return *bound_state;
}

void bind_specs_run(specs_run_state& state) {
  bound_state = &state;
}

void unbind_specs_run(const specs_run_state& state) {
  if (bound_state == &state)
    bound_state = nullptr;
}

void fresh_specs_run() {
  specs_run() = specs_run_state{};
}

} // namespace velk
