// What one run keeps in the options layer: the option variables and the
// record of which of them were set explicitly, the pool of texts that
// decoded records and option variables point into, the lists of
// VK_DEFERRED options, the "--help=" requests, and the hooks through which
// the colour and hyperlink options reach the diagnostic engine.
//
// The record belongs to the driver's `run_state` (driver/run_state.h).  The
// option handlers get it with their handler set (option_handlers::
// options_state), decoding and option storage the parts they write (the
// text pool, the deferred lists); the specs layer's record points at it
// (specs_run_state::options).  A program that uses this layer alone (its
// unit tests, the option fuzzer) makes a record of its own.  The texts and
// lists live as long as the record, so everything that points into them must be
// gone before the record is replaced.
//
// One thing stays process-wide because it never changes once made: the
// list of option spellings that suggestions and completions search
// (options/suggestions.h), built on first use from the constant option
// table.
#pragma once

#include <deque>
#include <list>
#include <string>
#include <vector>

#include "diagnostics/colors.h"
#include "options/decode.h"
#include "options/option_table.h"
#include "options/option_values.h"

namespace velk {

struct diagnostic_engine;

// Applies a colour or hyperlink rule (0 never, 1 always, 2 auto) to an
// engine's printer.  The colour support of the diagnostics installs them;
// while they are null the options have no effect beyond their variables.
using engine_rule_hook = void (*)(diagnostic_engine& engine, color_rule rule);

// The start values of the option variables (see init_options_struct).
option_values start_option_values();

struct options_run_state {
  options_run_state() = default;
  // Copies would point into the original's texts and lists.
  options_run_state(const options_run_state&) = delete;
  options_run_state& operator=(const options_run_state&) = delete;
  options_run_state(options_run_state&&) = default;
  options_run_state& operator=(options_run_state&&) = default;

  // The option variables and which of them were set explicitly; a new
  // record holds what init_options_struct gives them.
  option_values values = start_option_values();
  option_values_set values_set;
  // Texts made while decoding (options/decode.h).
  decoded_text_pool texts;
  // The lists that the VK_DEFERRED fields of `values` and `values_set`
  // refer to.
  std::list<deferred_option_list> deferred_lists;
  // The arguments of "--help=" seen so far, and whether one was seen (the
  // driver reads neither; compiler propers act on them).
  std::vector<std::string> help_requests;
  bool exit_after_options = false;
  // What the colour and hyperlink options call; the driver sets them.
  engine_rule_hook color_hook = nullptr;
  engine_rule_hook urls_hook = nullptr;
};

} // namespace velk
