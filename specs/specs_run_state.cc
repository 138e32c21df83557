#include "specs/specs_run_state.h"

namespace velk {

namespace detail {

// Constant-initialised: a binding made by another object's initialiser is
// never overwritten.
constinit specs_run_state* bound_specs_run = nullptr;

specs_run_state& own_specs_run() {
  static specs_run_state own;
  bound_specs_run = &own;
  return own;
}

} // namespace detail

void bind_specs_run(specs_run_state& state) {
  detail::bound_specs_run = &state;
}

void unbind_specs_run(const specs_run_state& state) {
  if (detail::bound_specs_run == &state)
    detail::bound_specs_run = nullptr;
}

void fresh_specs_run() {
  specs_run() = specs_run_state{};
}

} // namespace velk
