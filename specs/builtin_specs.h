// The built-in specs: the rows of the compilers table, the named specs and
// the other spec texts the driver starts from, all constant data generated
// from specs/builtin_specs.txt.  Also the pure steps of setting them up:
// matching an input to a compilers-table row, and the rewrites the built-in
// `libvelk` and `link` specs get when they are installed.
#pragma once

#include "specs/builtin_spec_data.h"
#include "specs/builtin_spec_tables.h"
#include "specs/installed_specs.h"
#include "specs/spec_parser.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velk {

// One row of the compilers table.  The texts are never freed while the
// table is in use: the built-in rows point into the constant pool, rows
// added by spec files into texts kept for the rest of the run.
struct compiler_record {
  // A suffix with its dot (".c"), "-" (standard input) or "@language".
  std::string_view key;
  // The spec; "@language" names the language entry a suffix stands for,
  // "#Name" marks a language whose compiler is not installed.
  std::string_view spec;
  // Replaces the `cpp` spec for %C while this row is the current one.
  std::optional<std::string_view> preprocessor_spec;
  // The row's compiler can take several inputs in one run (%i gathers all).
  bool combinable = false;
};

inline constexpr std::size_t builtin_compiler_count = builtin_data::row_count;

// Row `index` (0-based, table order) of the built-in compilers table.
constexpr compiler_record builtin_compiler(std::size_t index) {
  const builtin_data::row_ref& r = builtin_data::rows[index];
  compiler_record record;
  record.key = builtin_data::view(r.key);
  record.spec = builtin_data::view(r.spec);
  if (r.preprocessor.offset != builtin_data::no_text)
    record.preprocessor_spec = builtin_data::view(r.preprocessor);
  record.combinable = (r.flags & builtin_data::row_combinable) != 0;
  return record;
}

// A named spec with its built-in text.
struct builtin_named_spec {
  std::string_view name;
  std::string_view text; // NUL-terminated in the pool
};

inline constexpr std::size_t builtin_spec_count = builtin_data::spec_count;

// The named spec `id` (its position in list order).
constexpr builtin_named_spec builtin_spec(std::size_t id) {
  const builtin_data::spec_ref& r = builtin_data::specs[id];
  return {builtin_data::view(r.name), builtin_data::view(r.text)};
}

// The position of the built-in spec called `name`, if there is one.
std::optional<builtin_spec_id> find_builtin_spec(std::string_view name);

// The switch atoms (see switch_atoms in spec_scanner.h) that the built-in
// text `text` names, in text order, found when the program was built; none
// when `text` is not a built-in spec text (its exact place and length in
// the pool).
std::optional<std::span<const builtin_data::atom_ref>>
builtin_switch_atoms(std::string_view text);

// The distinct switch atoms of the built-in and installed texts have ids;
// a set of them is a bit set of atom_set_words words (bit i of word i/64).
using builtin_atom_set = std::uint64_t[builtin_data::atom_set_words];

// The atom set of `text` when it is a built-in text (its exact place and
// length in the pool) or one of the installed texts; null for any other.
const builtin_atom_set* builtin_text_atom_set(std::string_view text);

// The atom set of the spec of built-in row `index` of the compilers table
// and of its preprocessor spec (an empty set when it has none).
inline const builtin_atom_set& builtin_row_atom_set(std::size_t index) {
  return builtin_data::atom_sets[builtin_data::row_spec_atom_sets[index]];
}
inline const builtin_atom_set&
builtin_row_preprocessor_atom_set(std::size_t index) {
  return builtin_data::atom_sets
      [builtin_data::row_preprocessor_atom_sets[index]];
}

// The atom set of the built-in text of named spec `id`.
inline const builtin_atom_set& builtin_spec_atom_set(std::size_t id) {
  return builtin_data::atom_sets[builtin_data::spec_atom_sets[id]];
}

// The parsed form of a built-in text, made when the program was built: the
// arrays and the sequence of the text.
struct builtin_form {
  spec_program program;
  std::uint32_t sequence;
};

// The form of `text` when it is a built-in text (its exact place and length
// in the pool) or one of the installed texts below; none for any other text.
std::optional<builtin_form> find_builtin_form(std::string_view text);

// The form of the built-in text of named spec `id`, found when the program
// was compiled; none when that text has no parsed form.
std::optional<builtin_form> builtin_spec_form(builtin_spec_id id);

// The `libvelk` and `link` texts as installed (rewrite_libvelk and
// prefix_link_spec of the built-in ones), made when the program was built.
inline constexpr std::string_view installed_libvelk_text = {
    builtin_data::installed_pool + builtin_data::installed_libvelk.text.offset,
    builtin_data::installed_libvelk.text.length};
inline constexpr std::string_view installed_link_text = {
    builtin_data::installed_pool + builtin_data::installed_link.text.offset,
    builtin_data::installed_link.text.length};

// The driver's self specs, applied in order during spec set-up.
inline constexpr std::size_t driver_self_spec_count =
    builtin_data::self_spec_count;
constexpr std::string_view driver_self_spec(std::size_t index) {
  return builtin_data::view(builtin_data::self_specs[index]);
}

// The texts generated beside the tables (see builtin_specs.txt):
//   link_command_text          the link command spec
//   asm_cpu_spec_text          the spec `asm_cpu_spec` created at install
//   libvelk_construct_text     what each "-lvelk" word of `libvelk` becomes
//   link_eh_frame_prefix_text  put before `link` at install
//   sysroot_link_prefix_text   put before `link` when a system root is set

// The compilers-table row for an input: `name` is the input's file name,
// `language` its -x language (none: by suffix).  `rows` is the whole table
// in order, built-in rows first; it is searched from the last row, so rows
// added later win.  Returns null for an input the linker takes as it is
// (a language beginning with "*") and for an unknown language, which is
// reported as an error.  A "-" input for a header language without -E
// (`preprocess_only`) is a fatal error.
const compiler_record* find_language_entry(
    std::string_view name, const std::optional<std::string>& language,
    std::span<const compiler_record> rows, bool preprocess_only);

} // namespace velk
