/*
 * Turns the file-name escapes of a spec into names appended to the word being built. In order, it
 * tries /dev/null for %j, "-" or nothing under pipes, then a kept name under -save-temps.
 * Otherwise it uses a temporary name from the run's temporary_name_table, reused by suffix and
 * uniqueness or made anew. A kept name that is the current input falls through to a temporary one.
 */
#include "specs/temporary_names.h"

#include "diagnostics/diagnostic.h"
#include "specs/command_words.h"
#include "specs/spec_interpreter.h"
#include "specs/specs_run_state.h"
#include "support/temp_names.h"

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

namespace velk {

namespace {

// The path must stat as something other than a directory and be writable, or %j gets a real
// temporary file.
bool dev_null_writable() {
  struct stat st;
  return stat("/dev/null", &st) == 0 && !S_ISDIR(st.st_mode) &&
         access("/dev/null", W_OK) == 0;
}

// Whether `name` is the current input file, by name or by device and
// inode.
bool names_current_input(specs_run_state& run, const std::string& name) {
  spec_interpreter_state& st = run.interpreter;
  const current_input_record& input = run.tables.current;
  if (name == input.name)
    return true;
  // The input is stat'ed again only when it changed or the last stat failed, so the input is
  // stat'ed once per run of escapes.
  if (st.stat_input_name != input.name || !st.input_stat_valid) {
    struct stat s;
    st.stat_input_name = input.name;
    st.input_stat_valid = stat(input.name.c_str(), &s) == 0;
    if (st.input_stat_valid) {
      st.input_device = s.st_dev;
      st.input_inode = s.st_ino;
    }
  }
  if (!st.input_stat_valid)
    return false;
  struct stat s;
  return stat(name.c_str(), &s) == 0 && s.st_dev == st.input_device &&
         s.st_ino == st.input_inode;
}

} // namespace

std::string as_file_argument(const word_in_progress& word, std::string name) {
  if (name.starts_with('-') && word.text.empty())
    name.insert(0, "./");
  return name;
}

std::string input_stem(const command_tables& tables) {
  const current_input_record& input = tables.current;
  return input.base_name.substr(
      0, std::min(input.base_stem_length, input.base_name.size()));
}

std::string saved_stem(const command_tables& t) {
  if (t.current.index < t.saved_stems.size() &&
      !t.saved_stems[t.current.index].empty())
    return t.saved_stems[t.current.index];
  return input_stem(t);
}

void temporary_name_escape(specs_run_state& run,
                           const temporary_name_request& request,
                           std::string_view spec) {
  spec_interpreter_state& st = run.interpreter;
  const char kind = request.kind;
  std::string suffix(request.suffix);
  const bool object_suffix = request.object_suffix;

  if (kind == 'j' && !st.save_temps && dev_null_writable()) {
    // Output nobody reads: the word is "/dev/null" alone, the suffix (and
    // a %O after it) skipped rather than appended to it.
    append_literal(run, "/dev/null");
    st.word.deletion = delete_mark::keep;
    return;
  }
  if ((kind == '|' || kind == 'm') && st.use_pipes) {
    if (kind == '|') {
      append_literal(run, "-");
      st.word.deletion = delete_mark::keep;
    }
    return;
  }
  if (object_suffix) {
    if (request.after_object_suffix != 0)
      fatal_error("spec %qs has invalid %<%%0%c%>", std::string(spec),
                  request.after_object_suffix);
    // %O appends ".o" after the suffix: ".s" becomes ".s.o", and no suffix gives ".o".
    suffix = suffix.empty() ? ".o" : suffix + ".o";
  }
  if (st.compare_debug == compare_debug_pass::second)
    suffix = ".gk" + suffix;

  if (st.save_temps) {
    // The kept name starts with the first dump_dir_length characters of the dump directory, or
    // with nothing when there is none.
    std::string name = st.dump_dir.value_or("").substr(0, st.dump_dir_length);
    std::string stem = saved_stem(run.tables);
    std::string_view visible_suffix = suffix;
    if (st.output_base && !st.output_base->empty())
      name += *st.output_base;
    else if (!stem.empty())
      name += stem;
    else if (!visible_suffix.empty() && !st.dump_dir_trailing_dash)
      visible_suffix.remove_prefix(1);
    name += visible_suffix;
    // A kept name naming the input itself is not used, so the input is never written over.
    if (!names_current_input(run, name)) {
      append_literal(run, as_file_argument(st.word, std::move(name)));
      st.word.deletion = delete_mark::keep;
      return;
    }
  }

  const bool unique = kind == 'u' || kind == 'U' || kind == 'j';
  temporary_name* entry = nullptr;
  // Searched newest first, so the latest entry with this suffix and kind wins.
  for (auto it = st.temporary_name_table.rbegin();
       it != st.temporary_name_table.rend(); ++it) {
    if (it->suffix == suffix && it->unique == unique) {
      entry = &*it;
      break;
    }
  }
  // %u and %j always get a fresh name, stored over the entry found, so a later %U with that suffix
  // reuses it.
  if (entry == nullptr || kind == 'u' || kind == 'j') {
    if (entry == nullptr)
      entry = &st.temporary_name_table.emplace_back();
    entry->suffix = suffix;
    entry->unique = unique;
    entry->filename = make_temp_name(suffix);
  }
  append_literal(run, entry->filename);
  st.word.deletion = delete_mark::temporary_name;
}

} // namespace velk
