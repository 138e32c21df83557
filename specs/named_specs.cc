/*
 * Keeps the run's named specs in a deque with a name index beside it. Each lookup or change first
 * goes through current_index, which rebuilds the index when the list's size or front node differ
 * from those noted after the last change. The built-in specs are linked once, in table order,
 * while the list is empty. The setters then find or create a node and give it new text. A node's
 * text is a view into constant storage or into its own owned_text, so whenever owned_text is
 * replaced the view is set again.
 */
#include "specs/named_specs.h"

#include "specs/specs_run_state.h"

#include "diagnostics/internal_check.h"
#include "support/text.h"

#include <array>
#include <string_view>
#include <unordered_map>

namespace velk {

namespace {

// Called after every change made here, so the next current_index finds the shape it expects and
// skips the rebuild.
void note_list_shape(named_spec_index& i, const named_spec_list_t& list) {
  i.size = list.size();
  i.front = list.empty() ? nullptr : &list.front();
}

// The run's index, brought up to date with its list.
named_spec_index& current_index(specs_run_state& run) {
  named_spec_index& i = run.named_index;
  named_spec_list_t& list = run.named_specs;
  const named_spec* front = list.empty() ? nullptr : &list.front();
  // emplace_front changes the front node and emplace_back changes the size, so either one makes
  // this test fail and forces a rebuild.
  if (i.size == list.size() && i.front == front)
    return i;
  i.clear();
  // Walking in list order, with add keeping the first node of each name, makes the node nearest
  // the head win for every name.
  for (named_spec& spec : list)
    i.add(spec);
  note_list_shape(i, list);
  return i;
}

named_spec* find_mutable(specs_run_state& run, std::string_view name) {
  return current_index(run).find(name);
}

void set_owned_name(named_spec& spec, std::string_view name) {
  spec.owned_name = std::make_unique<const std::string>(name);
  spec.name = *spec.owned_name;
}

void set_owned_text(named_spec& spec, std::string text) {
  auto owned = std::make_unique<std::string>(std::move(text));
  spec.text = *owned;
  spec.owned_text = std::move(owned);
}

} // namespace

named_spec* named_spec_index::find(std::string_view name) const {
  // Built-in names are resolved to their table slot and are never hashed.
  if (std::optional<builtin_spec_id> id = find_builtin_spec(name))
    return builtin[*id];
  auto it = others.find(name);
  return it == others.end() ? nullptr : it->second;
}

void named_spec_index::add(named_spec& spec) {
  if (std::optional<builtin_spec_id> id = find_builtin_spec(spec.name)) {
    // A later node with the same built-in name is ignored, so the slot keeps the node nearest the
    // head.
    if (builtin[*id] == nullptr)
      builtin[*id] = &spec;
  } else {
    others.emplace(spec.name, &spec);
  }
}

void named_spec_index::clear() {
  builtin.fill(nullptr);
  others.clear();
}

const named_spec* find_named_spec(specs_run_state& run, std::string_view name) {
  return find_mutable(run, name);
}

const named_spec* find_named_spec(specs_run_state& run, builtin_spec_id id) {
  return current_index(run).builtin[id];
}

void link_builtin_specs(specs_run_state& run) {
  named_spec_list_t& list = run.named_specs;
  // A list that is not empty counts as already linked and is left unchanged.
  if (!list.empty())
    return;
  named_spec_index& i = run.named_index;
  i.clear();
  for (std::size_t id = 0; id < builtin_spec_count; ++id) {
    const builtin_named_spec builtin = builtin_spec(id);
    named_spec& spec = list.emplace_back();
    spec.name = builtin.name;
    spec.text = builtin.text;
    spec.default_text = builtin.text;
    spec.builtin_id = static_cast<std::uint8_t>(id);
    // The deque's emplace_back never moves existing nodes, so the pointers stored in earlier slots
    // stay valid.
    i.builtin[id] = &spec;
  }
  note_list_shape(i, list);
}

namespace {

named_spec& add_at_head(specs_run_state& run, std::string_view name) {
  named_spec_list_t& list = run.named_specs;
  named_spec_index& i = current_index(run);
  named_spec& spec = list.emplace_front();
  set_owned_name(spec, name);
  i.add(spec);
  note_list_shape(i, list);
  return spec;
}

} // namespace

void append_named_spec(specs_run_state& run, std::string_view name,
                       std::string_view text) {
  named_spec_list_t& list = run.named_specs;
  named_spec_index& i = current_index(run);
  named_spec& spec = list.emplace_back();
  set_owned_name(spec, name);
  spec.text = text;
  i.add(spec);
  note_list_shape(i, list);
}

void set_named_spec(specs_run_state& run, std::string_view name,
                    std::string_view text, bool user) {
  link_builtin_specs(run);
  named_spec* spec = find_mutable(run, name);
  if (spec == nullptr)
    spec = &add_at_head(run, name);
  // For example, "+ -lfoo" on the old text "-lc" drops the "+" and gives "-lc -lfoo".
  if (text.size() >= 2 && text[0] == '+' && is_space(text[1])) {
    text.remove_prefix(1);
    // The text still views owned_text, so it is appended in place; the view is taken again because
    // append may reallocate.
    if (spec->owned_text && spec->text.data() == spec->owned_text->data()) {
      spec->owned_text->append(text);
      spec->text = *spec->owned_text;
    } else {
      // The old text lives elsewhere, such as in constant storage, so it is copied before the new
      // text is joined to it.
      std::string joined(spec->text);
      joined += text;
      set_owned_text(*spec, std::move(joined));
    }
  } else {
    set_owned_text(*spec, std::string(text));
  }
  spec->user = user;
}

void move_named_spec_text(specs_run_state& run, std::string_view from,
                          std::string_view to, bool user) {
  link_builtin_specs(run);
  named_spec* old_spec = find_mutable(run, from);
  VELK_ASSERT(old_spec != nullptr && find_mutable(run, to) == nullptr);
  named_spec& new_spec = add_at_head(run, to);
  new_spec.text = old_spec->text;
  // Moving the unique_ptr keeps the same string object, so the view copied just above still points
  // into live storage.
  new_spec.owned_text = std::move(old_spec->owned_text);
  new_spec.user = user;
  old_spec->text = std::string_view();
}

void set_static_spec(specs_run_state& run, builtin_spec_id id,
                     std::string text) {
  VELK_ASSERT(id < builtin_spec_count);
  link_builtin_specs(run);
  named_spec* spec = find_mutable(run, builtin_spec(id).name);
  VELK_ASSERT(spec != nullptr);
  set_owned_text(*spec, std::move(text));
  spec->user = false;
}

void set_static_spec_constant(specs_run_state& run, builtin_spec_id id,
                              std::string_view text) {
  VELK_ASSERT(id < builtin_spec_count);
  link_builtin_specs(run);
  named_spec* spec = find_mutable(run, builtin_spec(id).name);
  VELK_ASSERT(spec != nullptr);
  spec->text = text;
  // The text now points to constant storage, so the owned copy and its parsed form are dropped.
  spec->owned_text.reset();
  spec->parsed.reset();
  spec->user = false;
}

} // namespace velk
