// The named specs that `%(name)` expands.  The list starts as the built-in
// specs in table order (texts in constant storage); spec files, the
// driver's set-up and tests add or replace texts.
#pragma once

#include "specs/builtin_specs.h"
#include "specs/spec_parser.h"

#include <array>
#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velk {

struct specs_run_state;

struct named_spec {
  // The name: a built-in spec's in constant storage, another's in
  // `owned_name`.
  std::string_view name;
  std::unique_ptr<const std::string> owned_name;
  // The current text: the built-in text in constant storage, or the text
  // held by `owned_text`.
  std::string_view text;
  bool user = false; // defined or redefined by a user's spec file (-specs=)
  // The built-in spec this is (its id), or `not_builtin`.
  static constexpr std::uint8_t not_builtin = 0xff;
  std::uint8_t builtin_id = not_builtin;
  // The text the driver made (set_named_spec, set_static_spec), kept on the
  // heap so the view stays valid when the list grows.  Appending to it
  // grows it in place, so a file of many appends is read in linear time.
  std::unique_ptr<std::string> owned_text;
  // The built-in text; empty for specs that are not built in.
  std::string_view default_text;
  // The parsed form of an owned text, made when it first runs and made
  // again when the text has changed since.  Shared: a run in progress
  // keeps the form it walks when the text is replaced meanwhile.
  mutable std::shared_ptr<const parsed_spec> parsed;
};

// The named specs in list order (specs_run_state::named_specs).  A deque: new
// specs go to the head and nodes never move, so a spec file with many
// definitions is read in linear time and the name index below stays valid.
using named_spec_list_t = std::deque<named_spec>;

// Name -> first node of that name (specs_run_state::named_index).  Lookups
// happen for every definition a spec file makes, so they must not walk the
// list.  Built-in names are found by their id in a table of their own, so
// linking the built-in specs costs no hashing; only names a spec file makes
// go into the hash map.  The index notes the list's size and front node;
// when the list was changed behind its back (cleared by a test, a node
// added directly) it is rebuilt.
struct named_spec_index {
  std::array<named_spec*, builtin_spec_count> builtin{};
  std::unordered_map<std::string_view, named_spec*> others;
  std::size_t size = 0;
  const named_spec* front = nullptr;

  named_spec* find(std::string_view name) const;
  // Records `spec` unless a node of its name is already known.
  void add(named_spec& spec);
  void clear();
};

// The spec named exactly `name`, or null.
const named_spec* find_named_spec(specs_run_state& run, std::string_view name);

// The spec that holds the built-in spec `id` (the node lookups by its name
// find), or null before the built-in specs are linked.
const named_spec* find_named_spec(specs_run_state& run, builtin_spec_id id);

// Links the built-in specs in table order if the list is empty.
void link_builtin_specs(specs_run_state& run);

// Adds `name` with the constant `text` at the tail of the list (after the
// built-in specs); a name already defined keeps its first node for lookups.
void append_named_spec(specs_run_state& run, std::string_view name,
                       std::string_view text);

// Defines `name`, or replaces the text of an existing definition (linking
// the built-in specs first if the list is empty).  A new name goes to the
// head of the list.  A text that begins with "+" and a white-space
// character is appended to the old text, without the "+".
void set_named_spec(specs_run_state& run, std::string_view name,
                    std::string_view text, bool user = false);

// Gives the text of `from` to a new spec `to` (put at the head of the list,
// with the user flag `user`) without copying it; `from` is left empty.
// `from` must exist and `to` must not.
void move_named_spec_text(specs_run_state& run, std::string_view from,
                          std::string_view to, bool user);

// Replaces the text of the built-in spec `id`, wherever it now stands in
// the list, and clears its user flag.
void set_static_spec(specs_run_state& run, builtin_spec_id id,
                     std::string text);

// The same with a text in constant storage, which the spec points to.
void set_static_spec_constant(specs_run_state& run, builtin_spec_id id,
                              std::string_view text);

} // namespace velk
