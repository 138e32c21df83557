/*
 * Derives the names that auxiliary outputs are built from, using the recorded options and the
 * input table. compute_dump_names counts the compilable inputs and weighs -o, -dumpdir, -dumpbase
 * and -dumpbase-ext. From these it decides whether names follow each input or the link output; a
 * base shared by several inputs becomes a dump-directory prefix ending in "-".
 * adjust_dump_names_for_link rewrites that result for the link phase, and publish_dump_names
 * copies it into the spec interpreter's state.
 */
#include "driver/dump_names.h"
#include "driver/run_state.h"

#include "specs/spec_interpreter.h"
#include "support/paths.h"

#include <string_view>

namespace velk {

namespace {

std::string base_name(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path
                                                     : path.substr(slash + 1));
}

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() &&
         text.substr(text.size() - tail.size()) == tail;
}

// `name` is `base` followed by one "." suffix with no further ".".
bool has_single_suffix_over(std::string_view name, std::string_view base) {
  return name.size() > base.size() && name.substr(0, base.size()) == base &&
         name[base.size()] == '.' &&
         name.find('.', base.size() + 1) == std::string_view::npos;
}

// The position of the last "." after the first character, if any.
std::size_t last_suffix_dot(std::string_view name) {
  // A dot at position 0 is not a suffix, so ".profile" has none.
  std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? std::string_view::npos
                                                   : dot;
}

// An input with no language counts as compilable; languages starting with "*" never do, nor "lto"
// under -fwpa.
bool is_compilable(const input_entry& input, bool wpa) {
  if (!input.language)
    return true;
  const std::string& lang = *input.language;
  return !lang.starts_with("*") && !(wpa && lang == "lto");
}

} // namespace

dump_names compute_dump_names(const dump_options& o,
                              const input_table& inputs) {
  dump_names n;
  n.dump_base = o.dump_base;
  n.dump_base_ext = o.dump_base_ext;

  // The compilable inputs decide between per-input and link-wide names.
  const input_entry* single = nullptr;
  bool many = false;
  // `single` survives only when exactly one input is compilable; a second one sets `many`.
  for (const input_entry& input : inputs) {
    if (!is_compilable(input, o.whole_program_partition))
      continue;
    if (single != nullptr)
      many = true;
    single = &input;
  }
  if (many)
    single = nullptr;

  const bool real_output = o.output_name && names_real_file(*o.output_name);
  // An unoverridden -dumpdir, or an -o that is not a real file, decides the directory (possibly
  // none); otherwise, unless save-temps=cwd, -o's directory part is used with its slash, e.g.
  // "build/x.o" gives "build/".
  if ((o.user_dump_dir && !o.save_temps_overrides_dump_dir) ||
      (o.output_name && !real_output)) {
    n.dump_dir = o.user_dump_dir;
  } else if (o.save_temps != save_temps_mode::cwd && o.output_name) {
    std::size_t slash = o.output_name->rfind('/');
    if (slash != std::string::npos)
      n.dump_dir = o.output_name->substr(0, slash + 1);
  }

  n.save_temps = o.save_temps == save_temps_mode::off
                     ? save_temps_mode::off
                     : save_temps_mode::dump_directory;

  // A dump base with its own "/" already names its directory.
  if (n.dump_dir && n.dump_base && n.dump_base->find('/') != std::string::npos)
    n.dump_dir.reset();

  // The extension is kept only as a strictly shorter tail of the base: base "foo.c" keeps ".c" but
  // drops "foo.c".
  if (n.dump_base_ext && n.dump_base && !n.dump_base->empty()) {
    if (!(n.dump_base_ext->size() < n.dump_base->size() &&
          ends_with(*n.dump_base, *n.dump_base_ext)))
      n.dump_base_ext.reset();
  }

  auto base_without_ext = [&n]() {
    std::string base = *n.dump_base;
    if (n.dump_base_ext)
      base.resize(base.size() - n.dump_base_ext->size());
    return base;
  };

  // With several inputs, or a link without -dumpdir, the base minus extension becomes a prefix:
  // dir "d/", base "foo.c", ext ".c" gives "d/foo-".
  if (n.dump_base && !n.dump_base->empty() &&
      (many || (!o.compile_only && !o.user_dump_dir))) {
    n.dump_dir = n.dump_dir.value_or("") + base_without_ext() + "-";
    n.dump_base.reset();
    n.dump_base_ext.reset();
    n.trailing_dash = true;
  } else if (!o.compile_only && ((n.dump_base && n.dump_base->empty()) ||
                                 (!n.dump_base && !o.user_dump_dir))) {
    // The run links: aux names follow the link output.
    std::string link_base = "a";
    // The link base defaults to "a"; a real -o gives its file name, minus the given extension, or
    // minus ".exe" (and "a.out" becomes "a"), e.g. "bin/prog.exe" gives "prog".
    if (real_output) {
      link_base = base_name(*o.output_name);
      if (n.dump_base_ext) {
        if (n.dump_base_ext->size() < link_base.size() &&
            ends_with(link_base, *n.dump_base_ext))
          link_base.resize(link_base.size() - n.dump_base_ext->size());
      } else if (std::size_t dot = last_suffix_dot(link_base);
                 dot != std::string::npos &&
                 (link_base.substr(dot) == ".exe" || link_base == "a.out")) {
        link_base.resize(dot);
      }
    }
    n.output_base.reset();
    // A lone input named as the link base plus one suffix ("prog.c" for "prog") keeps it as output
    // base; otherwise it becomes the prefix "prog-".
    if ((n.dump_base && n.dump_base->empty()) ||
        (single &&
         has_single_suffix_over(base_name(single->name), link_base))) {
      n.output_base = link_base;
    } else {
      n.dump_dir = n.dump_dir.value_or("") + link_base + "-";
      n.trailing_dash = true;
    }
    n.dump_base_ext.reset();
  }

  // Otherwise the output base is the dump base minus extension, or -o's file name minus its last
  // suffix: "x/foo.o" gives "foo".
  if ((n.dump_base || o.compile_only) &&
      !(n.dump_base && n.dump_base->empty())) {
    if (n.dump_base) {
      n.output_base = base_without_ext();
    } else if (real_output) {
      std::string base = base_name(*o.output_name);
      if (std::size_t dot = last_suffix_dot(base); dot != std::string::npos)
        base.resize(dot);
      n.output_base = base;
    }
  }

  n.dump_dir_length = n.dump_dir ? n.dump_dir->size() : 0;
  if (n.dump_base_ext && (!n.dump_base || n.dump_base->empty()))
    n.dump_base_ext.reset();
  return n;
}

void adjust_dump_names_for_link(dump_names& n, current_input_record& current) {
  // An output base is folded in: "d/" and "prog" give "d/prog.", the length excluding the final
  // "."; otherwise the driver's "-" turns into ".", so "d/foo-" becomes "d/foo." with length 5.
  if (n.output_base && !n.output_base->empty()) {
    n.dump_dir = n.dump_dir.value_or("") + *n.output_base + ".";
    n.trailing_dash = true;
    n.dump_dir_length = n.dump_dir->size() - 1;
  } else if (n.trailing_dash && n.dump_dir && !n.dump_dir->empty()) {
    n.dump_dir->back() = '.';
    n.dump_dir_length = n.dump_dir->size() - 1;
  }
  n.output_base.reset();
  // The link has no single input, so the per-input base names are emptied.
  current.base_name.clear();
  current.base_length = 0;
  current.base_stem_length = 0;
}

void publish_dump_names(run_state& state) {
  const dump_names& names = state.dumps;
  spec_interpreter_state& st = state.specs.interpreter;
  st.dump_dir = names.dump_dir;
  st.dump_dir_length = names.dump_dir_length;
  st.dump_dir_trailing_dash = names.trailing_dash;
  st.dump_base = names.dump_base;
  st.dump_base_ext = names.dump_base_ext;
  st.output_base = names.output_base;
  st.output_base_length = names.output_base ? names.output_base->size() : 0;
}

} // namespace velk
