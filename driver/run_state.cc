#include "driver/run_state.h"

namespace velk {

namespace {

run_state* bound_state = nullptr;

} // namespace

run_state& run() {
  if (bound_state == nullptr) {
    static run_state own;
    bind_run_state(own);
  }
  return *bound_state;
}

void bind_run_state(run_state& state) {
  bound_state = &state;
  bind_options_run(state.options);
  bind_specs_run(state.specs);
}

void unbind_run_state(const run_state& state) {
  if (bound_state != &state)
    return;
  bound_state = nullptr;
  unbind_options_run(state.options);
  unbind_specs_run(state.specs);
}

void fresh_run_state() {
  run() = run_state{};
}

} // namespace velk
