/*
 * Keeps a pointer to the run record that is currently bound, and hands that record's options and
 * specs parts to their layers each time it is bound or unbound.
 */
#include "driver/run_state.h"

namespace velk {

namespace detail {

constinit run_state* bound_run_state = nullptr;

run_state& own_run_state() {
  // Made on the first call and bound again on every call.
  static run_state own;
  bind_run_state(own);
  return own;
}

} // namespace detail

void bind_run_state(run_state& state) {
  detail::bound_run_state = &state;
  bind_options_run(state.options);
  bind_specs_run(state.specs);
}

void unbind_run_state(const run_state& state) {
  // Unbinding a record that is not the bound one leaves the bound record and its parts in place.
  if (detail::bound_run_state != &state)
    return;
  detail::bound_run_state = nullptr;
  unbind_options_run(state.options);
  unbind_specs_run(state.specs);
}

void fresh_run_state() {
  run() = run_state{};
}

} // namespace velk
