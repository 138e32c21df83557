#include "specs/builtin_specs.h"

#include "diagnostics/diagnostic.h"
#include "support/text.h"

#include <algorithm>
#include <array>
#include <functional>
#include <iterator>
#include <span>

namespace velk {

namespace {

// The built-in spec ids by a hash of their names, in a table filled when
// the program is compiled: a name is found by hashing it and comparing it
// with the one or two names in its slots.  Open addressing, probed from the
// hashed slot onward; a quarter of the slots are in use at most.
constexpr std::size_t spec_slot_count = 256;
static_assert(builtin_spec_count * 4 <= spec_slot_count);
constexpr std::uint8_t empty_slot = 0xff;
static_assert(builtin_spec_count < empty_slot);

// The names are told apart by their length and three of their characters
// (most lookups are of built-in names, made by the interpreter for every
// %(name)): hashing every character cost more than the probes it saves.
constexpr std::size_t spec_name_hash(std::string_view name) {
  if (name.empty())
    return 0;
  auto at = [name](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(name[i]));
  };
  std::uint32_t h = (static_cast<std::uint32_t>(name.size()) * 0x9e3779b1u) ^
                    (at(0) * 0x85ebca6bu) ^
                    (at(name.size() / 2) * 0xc2b2ae35u) ^
                    (at(name.size() - 1) * 0x27d4eb2fu);
  h ^= h >> 15;
  h *= 0x2c1b3c6du;
  h ^= h >> 12;
  return h % spec_slot_count;
}

constexpr std::array<std::uint8_t, spec_slot_count> spec_slots = [] {
  std::array<std::uint8_t, spec_slot_count> slots{};
  slots.fill(empty_slot);
  for (std::size_t id = 0; id < builtin_spec_count; ++id) {
    std::size_t slot = spec_name_hash(builtin_spec(id).name);
    while (slots[slot] != empty_slot)
      slot = (slot + 1) % spec_slot_count;
    slots[slot] = static_cast<std::uint8_t>(id);
  }
  return slots;
}();

} // namespace

std::optional<builtin_spec_id> find_builtin_spec(std::string_view name) {
  for (std::size_t slot = spec_name_hash(name);;
       slot = (slot + 1) % spec_slot_count) {
    const std::uint8_t id = spec_slots[slot];
    if (id == empty_slot)
      return std::nullopt;
    if (builtin_spec(id).name == name)
      return static_cast<builtin_spec_id>(id);
  }
}

namespace {

// The row of `rows` (sorted by the offset of their text) that holds
// exactly `text`, when `text` is one of the texts of the built-in pool.
template <typename Row>
const Row* pool_row(std::string_view text, std::span<const Row> rows) {
  const std::less<const char*> before;
  const char* const pool = builtin_data::pool;
  if (before(text.data(), pool) ||
      !before(text.data(), pool + sizeof builtin_data::pool))
    return nullptr;
  const auto offset = static_cast<std::uint32_t>(text.data() - pool);
  const auto it = std::lower_bound(rows.begin(), rows.end(), offset,
                                   [](const Row& row, std::uint32_t value) {
                                     return row.text.offset < value;
                                   });
  if (it == rows.end() || it->text.offset != offset ||
      it->text.length != text.size())
    return nullptr;
  return &*it;
}

} // namespace

std::optional<std::span<const builtin_data::atom_ref>>
builtin_switch_atoms(std::string_view text) {
  const auto* row = pool_row(text, std::span<const builtin_data::text_atoms>(
                                       builtin_data::scanned_texts));
  if (!row)
    return std::nullopt;
  return std::span<const builtin_data::atom_ref>(
      builtin_data::atoms + row->first, row->count);
}

const builtin_atom_set* builtin_text_atom_set(std::string_view text) {
  auto same = [text](std::string_view constant) {
    return text.data() == constant.data() && text.size() == constant.size();
  };
  if (same(installed_libvelk_text))
    return &builtin_data::atom_sets[builtin_data::installed_libvelk_atom_set];
  if (same(installed_link_text))
    return &builtin_data::atom_sets[builtin_data::installed_link_atom_set];
  const auto* row = pool_row(text, std::span<const builtin_data::text_atoms>(
                                       builtin_data::scanned_texts));
  if (row != nullptr)
    return &builtin_data::atom_sets[builtin_data::scanned_text_atom_sets
                                        [row - builtin_data::scanned_texts]];
  return nullptr;
}

namespace {

constexpr spec_program builtin_program = {
    builtin_data::pool, builtin_data::parsed_words, builtin_data::parsed_ops,
    builtin_data::parsed_steps, builtin_data::parsed_sequences};

// The root sequence of each named spec's built-in text, by spec id, so that
// running a named spec needs no search of the parsed texts.
constexpr std::uint32_t no_sequence = 0xffffffffu;
constexpr std::array<std::uint32_t, builtin_spec_count> spec_sequences = [] {
  std::array<std::uint32_t, builtin_spec_count> sequences{};
  for (std::size_t id = 0; id < builtin_spec_count; ++id) {
    const builtin_data::text_ref text = builtin_data::specs[id].text;
    sequences[id] = no_sequence;
    for (std::size_t i = 0; i < builtin_data::parsed_text_count; ++i)
      if (builtin_data::parsed_texts[i].text.offset == text.offset &&
          builtin_data::parsed_texts[i].text.length == text.length)
        sequences[id] = builtin_data::parsed_texts[i].sequence;
  }
  return sequences;
}();

} // namespace

std::optional<builtin_form> builtin_spec_form(builtin_spec_id id) {
  if (spec_sequences[id] == no_sequence)
    return std::nullopt;
  return builtin_form{builtin_program, spec_sequences[id]};
}

std::optional<builtin_form> find_builtin_form(std::string_view text) {
  const spec_program installed = {
      builtin_data::installed_pool, builtin_data::installed_words,
      builtin_data::installed_ops, builtin_data::installed_steps,
      builtin_data::installed_sequences};
  auto same = [text](std::string_view constant) {
    return text.data() == constant.data() && text.size() == constant.size();
  };
  if (same(installed_libvelk_text))
    return builtin_form{installed, builtin_data::installed_libvelk.sequence};
  if (same(installed_link_text))
    return builtin_form{installed, builtin_data::installed_link.sequence};
  const auto* row = pool_row(
      text, std::span<const builtin_data::parsed_text>(
                builtin_data::parsed_texts, builtin_data::parsed_text_count));
  if (!row)
    return std::nullopt;
  return builtin_form{builtin_program, row->sequence};
}

namespace {

// The language entry "@language", searched from the last row.  `name` is
// the input, for the standard-input check of header languages.
const compiler_record* find_language(std::string_view name,
                                     std::string_view language,
                                     std::span<const compiler_record> rows,
                                     bool preprocess_only) {
  if (!language.empty() && language.front() == '*')
    return nullptr;
  for (std::size_t i = rows.size(); i-- > 0;) {
    const compiler_record& row = rows[i];
    if (row.key.size() != language.size() + 1 || row.key.front() != '@' ||
        row.key.substr(1) != language)
      continue;
    if (name == "-" && !preprocess_only &&
        (row.key == "@c-header" || row.key == "@c++-header"))
      fatal_error("cannot use %<-%> as input filename for a precompiled "
                  "header");
    return &row;
  }
  std::string text(language);
  error_at_input("language %s not recognized", text.c_str());
  return nullptr;
}

// Whether `key` names the input `name` by its suffix.  "-" stands only for
// standard input, and a language entry ("@c") only for a -x language: a file
// that merely ends in "-" or "@c" is matched by its real suffix.
bool suffix_matches(std::string_view key, std::string_view name) {
  if (name == "-")
    return key == "-";
  if (key.empty() || key == "-" || key.front() == '@')
    return false;
  // Every input is tried against every row: the last characters rule out
  // most rows before a comparison of the whole suffix.
  return key.size() < name.size() && key.back() == name.back() &&
         name.ends_with(key);
}

} // namespace

const compiler_record* find_language_entry(
    std::string_view name, const std::optional<std::string>& language,
    std::span<const compiler_record> rows, bool preprocess_only) {
  if (language)
    return find_language(name, *language, rows, preprocess_only);
  for (std::size_t i = rows.size(); i-- > 0;) {
    const compiler_record& row = rows[i];
    if (!suffix_matches(row.key, name))
      continue;
    if (!row.spec.empty() && row.spec.front() == '@')
      return find_language(name, row.spec.substr(1), rows, preprocess_only);
    return &row;
  }
  return nullptr;
}

} // namespace velk
