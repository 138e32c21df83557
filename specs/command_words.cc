#include "specs/command_words.h"

#include "diagnostics/diagnostic.h"
#include "specs/search_paths.h"
#include "specs/sheaf_velk_options.h"
#include "specs/spec_interpreter.h"
#include "specs/specs_run_state.h"
#include "support/argument_files.h"
#include "support/environment.h"
#include "support/temp_files.h"
#include "support/temp_names.h"

#include <algorithm>
#include <array>

namespace velk {

void append_literal(specs_run_state& run, std::string_view text) {
  word_in_progress& word = run.interpreter.word;
  word.text += text;
  word.in_progress = true;
}

namespace {

// Records `name` as the output file of the current input (%w).
void record_output_name(specs_run_state& run, std::string_view name) {
  std::vector<std::string>& outputs = run.tables.output_names;
  const std::size_t index = run.tables.current.index;
  if (index >= outputs.size())
    outputs.resize(index + 1);
  outputs[index] = name;
}

} // namespace

void end_word(specs_run_state& run) {
  finish_argument(run);
  run.interpreter.word.clear_word_marks();
}

void emit_words(specs_run_state& run,
                std::initializer_list<std::string_view> words) {
  for (std::string_view word : words) {
    append_literal(run, word);
    end_word(run);
  }
}

void emit_words(specs_run_state& run, const std::vector<std::string>& words) {
  for (const std::string& word : words) {
    append_literal(run, word);
    end_word(run);
  }
}

namespace {

// Finishes a word of %s or %T, which is looked up in the startfile
// prefixes.
[[gnu::noinline]] void finish_looked_up_argument(specs_run_state& run) {
  word_in_progress& word = run.interpreter.word;
  std::string text = std::move(word.text);
  word.text.clear();
  std::optional<std::string> found = find_file_in(
      run.multilib, run.search.startfile, text, access_mode::read, true);
  if (word.linker_script) {
    if (!found) {
      error_at_input("unable to locate default linker script %qs in the "
                     "library search paths",
                     text);
      return;
    }
    push_argument(run, "--script", delete_mark::keep, false);
  }
  if (found)
    text = std::move(*found);
  if (word.output_file)
    record_output_name(run, text);
  push_argument(run, text, word.deletion, word.output_file);
}

// Finishes the word in progress, which there is.
[[gnu::noinline]] void finish_word(specs_run_state& run) {
  word_in_progress& word = run.interpreter.word;
  word.in_progress = false;
  if (word.library_file || word.linker_script) {
    finish_looked_up_argument(run);
    return;
  }
  // The common word: copied once, straight from the buffer of the word in
  // progress into the command, the buffer keeping its capacity for the
  // next word.
  if (word.output_file)
    record_output_name(run, word.text);
  push_argument(run, word.text, word.deletion, word.output_file);
  word.text.clear();
}

} // namespace

void finish_argument(specs_run_state& run) {
  // Most calls (a blank, the end of a sequence) find no word: they return
  // at once, without the set-up the work below needs.
  if (run.interpreter.word.in_progress)
    finish_word(run);
}

void push_argument(specs_run_state& run, std::string_view text,
                   delete_mark deletion, bool delete_on_failure) {
  spec_interpreter_state& st = run.interpreter;
  const bool delete_always = deletion != delete_mark::keep;
  if (delete_always || delete_on_failure) {
    std::string_view file = text;
    if (file.starts_with('-')) {
      if (std::size_t eq = file.rfind('='); eq != std::string_view::npos)
        file.remove_prefix(eq + 1);
    }
    note_temp_file(file, delete_always, delete_on_failure);
  }
  std::vector<std::string>& words =
      st.in_response_file ? st.response_argument_vector : st.argument_vector;
  // A command has dozens of words: room for them at once rather than
  // growing one doubling at a time (vectors handed on leave none behind).
  if (words.capacity() == 0)
    words.reserve(32);
  // Built in place: the word's characters are copied once, from where they
  // lie into the command.
  words.emplace_back(text);
}

void push_word(specs_run_state& run, std::string_view first,
               std::string_view second) {
  spec_interpreter_state& st = run.interpreter;
  std::vector<std::string>& words =
      st.in_response_file ? st.response_argument_vector : st.argument_vector;
  if (words.capacity() == 0)
    words.reserve(32);
  // Made in one step where it can be: the string's growth steps cost more
  // than copying a short word twice.
  if (second.empty()) {
    words.emplace_back(first);
    return;
  }
  const std::size_t size = first.size() + second.size();
  std::array<char, 32> joined;
  if (size <= joined.size()) {
    char* out = joined.data();
    for (char c : first)
      *out++ = c;
    for (char c : second)
      *out++ = c;
    words.emplace_back(std::string_view(joined.data(), size));
    return;
  }
  std::string& word = words.emplace_back();
  word.reserve(size);
  word.append(first);
  word.append(second);
}

void reserve_words(specs_run_state& run, std::size_t count) {
  spec_interpreter_state& st = run.interpreter;
  std::vector<std::string>& words =
      st.in_response_file ? st.response_argument_vector : st.argument_vector;
  // With room for the few words a spec adds after these as well, so that
  // the next push does not move them all again; and still doubling, so that
  // many small reservations in one command cost no more than pushing the
  // words one at a time would.
  const std::size_t needed = words.size() + count;
  if (needed > words.capacity())
    words.reserve(std::max(needed + 32, 2 * words.capacity()));
}

// --- Response groups ---

bool open_response_group(specs_run_state& run) {
  spec_interpreter_state& st = run.interpreter;
  if (st.in_response_file)
    fatal_error("cannot open nested response file");
  if (!st.response_files_wanted)
    return false;
  st.in_response_file = true;
  return true;
}

void close_response_group(specs_run_state& run) {
  spec_interpreter_state& st = run.interpreter;
  if (!st.in_response_file)
    fatal_error("cannot close nonexistent response file");
  st.in_response_file = false;
  if (st.response_argument_vector.empty())
    return;
  const std::string name =
      st.save_temps
          ? saved_response_file_name(
                st.dump_base ? *st.dump_base : "", st.dump_dir.value_or(""),
                st.dump_dir_trailing_dash, st.response_file_count++)
          : make_temp_name("");
  const std::vector<std::string> arguments =
      std::move(st.response_argument_vector);
  st.response_argument_vector.clear();
  switch (write_response_file(name, arguments)) {
  case response_file_failure::none:
    break;
  case response_file_failure::open:
    fatal_error("could not open temporary response file %s", name);
  case response_file_failure::write:
    fatal_error("could not write to temporary response file %s", name);
  case response_file_failure::close:
    fatal_error("could not close temporary response file %s", name);
  }
  st.argument_vector.push_back("@" + name);
  if (!st.save_temps)
    note_temp_file(name, true, true);
}

void abandon_response_group(specs_run_state& run) {
  spec_interpreter_state& st = run.interpreter;
  st.in_response_file = false;
  st.response_argument_vector.clear();
}

// --- Command groups ---

namespace {

// Puts SHEAF_VELK_OPTIONS, made from the switch table and the dump
// directory, into the environment.
void refresh_sheaf_velk_options(specs_run_state& run) {
  environment().xput_large("SHEAF_VELK_OPTIONS=" +
                           remembered_sheaf_velk_options_value(
                               run.tables.switches, run.interpreter.dump_dir,
                               run.sheaf_velk_options));
}

} // namespace

int run_command_group(specs_run_state& run) {
  const spec_interpreter_state& st = run.interpreter;
  refresh_sheaf_velk_options(run);
  // A command run while a spec function's arguments are read is the
  // driver's own fault, which execution reports.
  if (!st.argument_vector.empty() && run.callbacks.execute)
    return run.callbacks.execute(st.argument_vector);
  return 0;
}

int end_command_group(specs_run_state& run) {
  if (int status = run_command_group(run))
    return status;
  spec_interpreter_state& st = run.interpreter;
  st.argument_vector.clear();
  st.response_argument_vector.clear();
  // A fresh word for the next command.  Characters appended without
  // starting a word (%%, %M, %R) and not yet part of one are dropped with
  // the command rather than carried into the next command's first word.
  // The suffix substitution belongs to the spec text, not to the command,
  // and stays.
  std::optional<std::string> suffix = std::move(st.word.suffix_substitution);
  st.word.reset();
  st.word.suffix_substitution = std::move(suffix);
  return 0;
}

void clear_command(specs_run_state& run) {
  spec_interpreter_state& st = run.interpreter;
  st.argument_vector.clear();
  st.response_argument_vector.clear();
  st.word.reset();
}

saved_argument::saved_argument(specs_run_state& run) : run_(run) {
  spec_interpreter_state& st = run.interpreter;
  argument_vector_ = std::move(st.argument_vector);
  response_argument_vector_ = std::move(st.response_argument_vector);
  word_ = std::move(st.word);
  in_response_file_ = st.in_response_file;
  st.argument_vector.clear();
  st.response_argument_vector.clear();
  st.word = word_in_progress();
  st.in_response_file = false;
}

saved_argument::~saved_argument() {
  spec_interpreter_state& st = run_.interpreter;
  st.argument_vector = std::move(argument_vector_);
  st.response_argument_vector = std::move(response_argument_vector_);
  st.word = std::move(word_);
  st.in_response_file = in_response_file_;
}

} // namespace velk
