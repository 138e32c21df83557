// The driver's reduced command line: the switch table (options kept for the
// specs and the subprocesses) and the input table (files, libraries and
// linker arguments, in command-line order), the state of -x, and the record
// of the input being compiled.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velk {

// What the spec interpreter has decided about a switch: the bits of
// switch_entry::liveness.
enum class liveness_bits : std::uint8_t {
  none = 0,
  live = 0x1,            // examined and in effect
  dead = 0x2,            // examined and overridden by a later switch
  hidden = 0x4,          // removed by %<, for the command being built
  hidden_for_good = 0x8, // removed by a self spec, for the whole run
  still_listed = 0x10,   // hidden, but kept in SHEAF_VELK_OPTIONS
};

constexpr liveness_bits operator|(liveness_bits a, liveness_bits b) {
  return static_cast<liveness_bits>(static_cast<unsigned>(a) |
                                    static_cast<unsigned>(b));
}
constexpr liveness_bits operator&(liveness_bits a, liveness_bits b) {
  return static_cast<liveness_bits>(static_cast<unsigned>(a) &
                                    static_cast<unsigned>(b));
}
constexpr liveness_bits& operator|=(liveness_bits& a, liveness_bits b) {
  return a = a | b;
}
// Whether `set` holds any of `bits`.
constexpr bool has_any(liveness_bits set, liveness_bits bits) {
  return (set & bits) != liveness_bits::none;
}

// The separate arguments of a switch.  Nearly every switch has none or one
// ("-D name", "-o file"): one is kept in place, so that a command line of
// thousands of such switches costs no allocation per switch; more go to the
// heap.  Either way the arguments lie in one array.
class switch_arguments {
public:
  switch_arguments() = default;
  // The one argument `arg`.
  explicit switch_arguments(std::string_view arg) : one_(arg), has_one_(true) {}
  switch_arguments(std::vector<std::string> args) {
    if (args.size() == 1)
      set_one(std::move(args[0]));
    else
      more_ = std::move(args);
  }
  switch_arguments(std::initializer_list<std::string> args) {
    if (args.size() == 1)
      set_one(*args.begin());
    else
      more_.assign(args);
  }
  switch_arguments(const switch_arguments&) = default;
  switch_arguments(switch_arguments&& other) noexcept
      : one_(std::move(other.one_)), more_(std::move(other.more_)),
        has_one_(std::exchange(other.has_one_, false)) {}
  switch_arguments& operator=(const switch_arguments&) = default;
  switch_arguments& operator=(switch_arguments&& other) noexcept {
    one_ = std::move(other.one_);
    more_ = std::move(other.more_);
    has_one_ = std::exchange(other.has_one_, false);
    return *this;
  }
  ~switch_arguments() = default;

  // Makes `arg` the only argument.
  void set_one(std::string arg) {
    more_.clear();
    one_ = std::move(arg);
    has_one_ = true;
  }
  const std::string* begin() const { return has_one_ ? &one_ : more_.data(); }
  const std::string* end() const { return begin() + size(); }
  std::size_t size() const { return has_one_ ? 1 : more_.size(); }
  bool empty() const { return size() == 0; }
  const std::string& operator[](std::size_t i) const { return begin()[i]; }
  friend bool operator==(const switch_arguments& a,
                         const std::vector<std::string>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

private:
  std::string one_;
  std::vector<std::string> more_;
  bool has_one_ = false;
};

struct switch_entry {
  switch_entry() = default;
  // Switch `option` (its first character included: "-o", "-O2") without
  // arguments, or with the one argument `arg`, made in place.
  switch_entry(std::string_view option, bool is_validated, bool is_known)
      : name(option.empty() ? option : option.substr(1)), known(is_known),
        validated(is_validated) {}
  switch_entry(std::string_view option, std::string_view arg, bool is_validated,
               bool is_known)
      : name(option.empty() ? option : option.substr(1)), args(arg),
        known(is_known), validated(is_validated) {}

  std::string name;      // the option without its leading dash
  switch_arguments args; // separate arguments; empty when none
  liveness_bits liveness = liveness_bits::none;
  bool known = false;
  bool validated = false;
  bool ordering = false;

  // Present for the spec interpreter: examined, in effect, and neither
  // overridden nor removed for good.
  bool present() const {
    return (liveness & (liveness_bits::live | liveness_bits::dead |
                        liveness_bits::hidden_for_good)) == liveness_bits::live;
  }
};

struct input_entry {
  std::string name;
  // No value: language from the suffix; "*": a linker input passed as is.
  std::optional<std::string> language;
  // The input's row of the compilers table, by index: a spec file read
  // during the run may add rows and move the table.
  std::optional<std::size_t> compiler;
  bool compiled = false;
};

// Names the contents of one table for the indexes kept beside it: a new,
// copied, cleared or moved-from table gets a stamp of its own, and a table
// moved into keeps the stamp of its source, so two live tables never share
// one.  Appends keep the stamp: an index brings itself up to date by the
// entries past those it has seen.
class table_stamp {
public:
  table_stamp() : value_(next()) {}
  table_stamp(const table_stamp&) : value_(next()) {}
  table_stamp(table_stamp&& other) noexcept : value_(other.value_) {
    other.value_ = next();
  }
  table_stamp& operator=(const table_stamp&) {
    value_ = next();
    return *this;
  }
  table_stamp& operator=(table_stamp&& other) noexcept {
    if (this != &other) {
      value_ = other.value_;
      other.value_ = next();
    }
    return *this;
  }
  ~table_stamp() = default;
  void renew() { value_ = next(); }
  std::uint64_t value() const { return value_; }

private:
  static std::uint64_t next() {
    static std::uint64_t counter = 0;
    return ++counter;
  }
  std::uint64_t value_;
};

// A growable table that starts at 16 entries and doubles when full.  Code
// that keeps a position keeps an index: appends may move the entries.
template <typename Entry>
class growing_table {
public:
  Entry& append(Entry entry) {
    if (entries_.size() == entries_.capacity())
      entries_.reserve(entries_.empty() ? 16 : entries_.capacity() * 2);
    entries_.push_back(std::move(entry));
    return entries_.back();
  }
  // An entry made in place from `args` (a default one without), for the
  // caller to fill.
  template <typename... Args>
  Entry& append_new(Args&&... args) {
    if (entries_.size() == entries_.capacity())
      entries_.reserve(entries_.empty() ? 16 : entries_.capacity() * 2);
    return entries_.emplace_back(std::forward<Args>(args)...);
  }
  Entry& append() { return append_new(); }
  // Room for `count` entries in all, so that appending up to that many
  // moves none.
  void reserve(std::size_t count) { entries_.reserve(count); }
  std::size_t size() const { return entries_.size(); }
  std::size_t capacity() const { return entries_.capacity(); }
  bool empty() const { return entries_.empty(); }
  Entry& operator[](std::size_t i) { return entries_[i]; }
  const Entry& operator[](std::size_t i) const { return entries_[i]; }
  auto begin() { return entries_.begin(); }
  auto end() { return entries_.end(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }
  void clear() {
    entries_.clear();
    stamp_.renew();
  }
  std::uint64_t stamp() const { return stamp_.value(); }
  // Marks the end of command-line processing; later appends come only from
  // self specs.
  void terminate() { terminated_ = true; }
  bool terminated() const { return terminated_; }

private:
  std::vector<Entry> entries_;
  bool terminated_ = false;
  table_stamp stamp_;
};

using switch_table = growing_table<switch_entry>;
using input_table = growing_table<input_entry>;

// The state of -x: the language given to every input added from now on.
struct language_state {
  std::optional<std::string> current_language;
  int language_mark_count = -1;
};

// The input whose spec is about to run (or the link).
struct current_input_record {
  std::string name;
  std::string base_name;            // text after the last "/"
  std::size_t base_length = 0;      // length of base_name
  std::size_t base_stem_length = 0; // base_name without ".suffix"
  std::string suffix;               // text after the last ".", may be empty
  std::size_t index = 0;            // current_input_index

  void set(std::string_view input_name, std::size_t input_index);
};

// The command-line tables of this run.
struct command_tables {
  switch_table switches;
  input_table inputs;
  language_state language;
  int added_library_count = 0;
  // Per-input tables, created by input preparation.
  std::vector<std::string> output_names;
  std::vector<std::uint8_t> explicit_link;
  // Under -save-temps, the stem an input's kept files are named after when
  // it is not the input's own (another input has the same stem); empty
  // otherwise.
  std::vector<std::string> saved_stems;
  current_input_record current;
};

// Appends a switch; `option` includes its first character ("-o", "-O2").
void add_switch(switch_table& table, std::string_view option,
                switch_arguments args, bool validated, bool known);

// The positions of the switches whose name begins with `prefix` (equals it
// when `whole_name`), ordered by name and, among equal names, by position.
// A short table is looked up by the first characters of its names; for a
// longer one the sorted index behind it is built on first use, for one
// table at a time, and follows that table's appends; the names of entries
// never change.  The span stays valid until the next call of the same
// function.
std::span<const std::uint32_t> switches_named(const switch_table& table,
                                              std::string_view prefix,
                                              bool whole_name);

// Whether `name` begins with `prefix` (equals it when `whole_name`).  Names
// are short and mostly differ early: a plain loop beats a call of memcmp.
inline bool switch_name_matches(const std::string& name,
                                std::string_view prefix, bool whole_name) {
  if (name.size() < prefix.size() ||
      (whole_name && name.size() != prefix.size()))
    return false;
  for (std::size_t k = 0; k < prefix.size(); ++k)
    if (name[k] != prefix[k])
      return false;
  return true;
}

// A table of up to this many switches is indexed by the first character of
// its names, as sets of positions, rather than by a sorted index.
inline constexpr std::size_t short_switch_table = 32;

// For a table of at most short_switch_table switches: the switches whose
// name begins with the first character of `prefix` (every switch when
// `prefix` is empty), and with `separate_d_u` also the -D and -U switches
// with a separate argument, as a set: bit i stands for switch i, so the set
// is walked in table order.  Kept like the index above.
std::uint32_t short_table_candidates(const switch_table& table,
                                     std::string_view prefix,
                                     bool separate_d_u);

// The positions, in table order, of the switches whose name begins with "D"
// or "U" and that have a separate argument ("-D name").  Valid as the span
// above.
std::span<const std::uint32_t>
switches_with_separate_d_u(const switch_table& table);

// Whether a switch named exactly `name` comes after `position` in the
// table.  Leaves the spans above valid.
bool switch_named_after(const switch_table& table, std::string_view name,
                        std::size_t position);

void add_input(input_table& table, std::string_view name,
               std::optional<std::string> language);

// Ends command-line processing for both tables.
void terminate_tables(command_tables& tables);

} // namespace velk
