#include "specs/switches.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <utility>

namespace velk {

namespace {

// The switches of one table ordered by name, for the spec constructs that
// look switches up by name: a lookup is then a binary search, where a walk
// of the table would make every construct cost as much as the command line
// is long.
struct switch_name_index {
  std::uint64_t stamp = 0;
  std::size_t seen = 0; // entries of the table indexed so far
  std::vector<std::uint32_t> by_name;
  std::vector<std::uint32_t> separate_d_u;
};

// The first eight bytes of `name` as a number that orders as the bytes do,
// shorter names padded with zeros.
std::uint64_t name_key(const std::string& name) {
  const std::size_t n = name.size();
  if (n >= 8) {
    std::uint64_t bytes;
    std::memcpy(&bytes, name.data(), 8);
    if constexpr (std::endian::native == std::endian::little)
      bytes = __builtin_bswap64(bytes);
    return bytes;
  }
  std::uint64_t key = 0;
  for (std::size_t k = 0; k < n; ++k)
    key |= std::uint64_t{static_cast<unsigned char>(name[k])} << (56 - 8 * k);
  return key;
}

struct keyed {
  std::uint64_t key;
  std::uint32_t position;
  std::uint32_t size; // of the name, to tell names of one key apart
};

// Whether `entries` (in table order) are already in name order, equal
// names in table order: a command line of one option given many times
// ("-D" before each macro) needs no sorting at all.
bool in_name_order(const switch_table& table, std::span<const keyed> entries) {
  for (std::size_t k = 1; k < entries.size(); ++k) {
    const keyed& a = entries[k - 1];
    const keyed& b = entries[k];
    if (a.key < b.key)
      continue;
    if (a.key > b.key)
      return false;
    // Names of one length below eight with one key are equal.
    if ((a.size >= 8 || a.size != b.size) &&
        table[b.position].name < table[a.position].name)
      return false;
  }
  return true;
}

// Sorts `entries` by their keys, stably: a radix sort of the low `bytes`
// bytes of the keys (one counting pass per byte, bytes that all keys share
// skipped), a few instructions per entry and byte.  `spare` has room for
// as many entries.
void radix_sort(std::span<keyed> entries, std::span<keyed> spare,
                unsigned bytes) {
  const std::size_t n = entries.size();
  std::array<std::array<std::uint32_t, 256>, 8> counts{};
  for (const keyed& e : entries)
    for (unsigned byte = 0; byte < bytes; ++byte)
      ++counts[byte][(e.key >> (8 * byte)) & 0xff];
  bool in_spare = false;
  for (unsigned byte = 0; byte < bytes; ++byte) {
    std::array<std::uint32_t, 256>& count = counts[byte];
    if (count[(entries[0].key >> (8 * byte)) & 0xff] == n)
      continue; // every key has the same byte here
    std::uint32_t next = 0;
    for (std::uint32_t& c : count)
      next += std::exchange(c, next);
    for (const keyed& e : entries)
      spare[count[(e.key >> (8 * byte)) & 0xff]++] = e;
    std::swap(entries, spare);
    in_spare = !in_spare;
  }
  if (in_spare)
    std::copy(entries.begin(), entries.end(), spare.begin());
}

// Names that share their first eight bytes have one key: among such runs
// of `entries` (sorted by key), names of one length below eight are
// equal; longer ones, and names that differ only in trailing NUL bytes,
// are ordered as texts.
void order_alike_keys(const switch_table& table, std::span<keyed> entries) {
  const std::size_t n = entries.size();
  for (std::size_t a = 0; a < n;) {
    std::size_t b = a + 1;
    const std::uint32_t size = entries[a].size;
    bool alike = size < 8;
    for (; b < n && entries[b].key == entries[a].key; ++b)
      alike = alike && entries[b].size == size;
    if (!alike)
      std::stable_sort(entries.begin() + static_cast<std::ptrdiff_t>(a),
                       entries.begin() + static_cast<std::ptrdiff_t>(b),
                       [&table](const keyed& x, const keyed& y) {
                         return table[x.position].name < table[y.position].name;
                       });
    a = b;
  }
}

// Sorts `positions`, given in table order, by name, equal names keeping
// that order.  The keys are first put in order of their first byte; each
// group of one first byte that is not in order yet (one option given many
// times, "-D" before each macro, is) is sorted by the rest of its keys,
// and its names alike in their first eight bytes as texts.
void sort_by_name(const switch_table& table,
                  std::span<std::uint32_t> positions) {
  const std::size_t n = positions.size();
  if (n < 2)
    return;
  // Every element is written before it is read.
  const auto entries = std::make_unique_for_overwrite<keyed[]>(n);
  const auto spare = std::make_unique_for_overwrite<keyed[]>(n);
  std::array<std::uint32_t, 257> starts{};
  for (std::size_t k = 0; k < n; ++k) {
    const std::string& name = table[positions[k]].name;
    const std::uint64_t key = name_key(name);
    // A size past 32 bits only needs to stay at least eight.
    spare[k] = {key, positions[k],
                static_cast<std::uint32_t>(
                    std::min<std::size_t>(name.size(), UINT32_MAX))};
    ++starts[(key >> 56) + 1];
  }
  if (in_name_order(table, {spare.get(), n}))
    return;
  for (std::size_t c = 1; c < starts.size(); ++c)
    starts[c] += starts[c - 1];
  std::array<std::uint32_t, 256> next;
  std::copy(starts.begin(), starts.end() - 1, next.begin());
  for (std::size_t k = 0; k < n; ++k)
    entries[next[spare[k].key >> 56]++] = spare[k];
  for (std::size_t c = 0; c < 256; ++c) {
    const std::size_t size = starts[c + 1] - starts[c];
    const std::span<keyed> group(entries.get() + starts[c], size);
    if (size < 2 || in_name_order(table, group))
      continue;
    radix_sort(group, {spare.get() + starts[c], size}, 7);
    order_alike_keys(table, group);
  }
  for (std::size_t k = 0; k < n; ++k)
    positions[k] = entries[k].position;
}

const switch_name_index& index_for(const switch_table& table) {
  static switch_name_index index;
  if (index.stamp == table.stamp() && index.seen == table.size())
    return index;
  if (index.stamp != table.stamp() || index.seen > table.size()) {
    index.stamp = table.stamp();
    index.seen = 0;
    index.by_name.clear();
    index.separate_d_u.clear();
  }
  if (index.seen == table.size())
    return index;
  const std::size_t old = index.by_name.size();
  index.by_name.resize(old + (table.size() - index.seen));
  for (std::size_t i = index.seen, k = old; i < table.size(); ++i, ++k) {
    const switch_entry& sw = table[i];
    index.by_name[k] = static_cast<std::uint32_t>(i);
    if (!sw.args.empty() && !sw.name.empty() &&
        (sw.name[0] == 'D' || sw.name[0] == 'U'))
      index.separate_d_u.push_back(static_cast<std::uint32_t>(i));
  }
  index.seen = table.size();
  auto before = [&table](std::uint32_t a, std::uint32_t b) {
    const int order = table[a].name.compare(table[b].name);
    return order < 0 || (order == 0 && a < b);
  };
  sort_by_name(table, std::span<std::uint32_t>(index.by_name).subspan(old));
  auto middle = index.by_name.begin() + static_cast<std::ptrdiff_t>(old);
  // The few switches a self spec appends mostly sort after the rest.
  if (old > 0 && middle != index.by_name.end() && before(*middle, middle[-1]))
    std::inplace_merge(index.by_name.begin(), middle, index.by_name.end(),
                       before);
  return index;
}

// A table of up to this many switches is looked up through a bit set per
// first character of the names, not through the sorted index: for the few
// switches of a typical command line that costs a few instructions for
// each switch that can match, where keeping and searching the sorted index
// costs far more.
constexpr std::size_t short_table_size = short_switch_table;

// The switches of a short table by the first character of their names
// (bit i: position i), and the -D/-U switches with a separate argument.
// Kept like the sorted index: for one table at a time, following appends.
// The result buffers are those of the lookups below, one each.
struct short_table_index {
  std::uint64_t stamp = 0;
  std::size_t seen = 0;
  std::array<std::uint32_t, 256> by_first{};
  std::uint32_t separate_d_u = 0;
  std::array<std::uint32_t, short_table_size> named{};
  std::array<std::uint32_t, short_table_size> separate{};
};

constinit short_table_index the_short_index;

// Brings the index up to date with `table`.
[[gnu::noinline]] void refresh_short_index(const switch_table& table) {
  short_table_index& index = the_short_index;
  if (index.stamp != table.stamp() || index.seen > table.size()) {
    index.stamp = table.stamp();
    index.seen = 0;
    index.by_first.fill(0);
    index.separate_d_u = 0;
  }
  for (std::size_t i = index.seen; i < table.size(); ++i) {
    const switch_entry& sw = table[i];
    if (sw.name.empty())
      continue;
    const std::uint32_t bit = std::uint32_t{1} << i;
    index.by_first[static_cast<unsigned char>(sw.name[0])] |= bit;
    if (!sw.args.empty() && (sw.name[0] == 'D' || sw.name[0] == 'U'))
      index.separate_d_u |= bit;
  }
  index.seen = table.size();
}

// The index of `table`, checked on every lookup: the check stays inline.
short_table_index& short_index_for(const switch_table& table) {
  short_table_index& index = the_short_index;
  if (index.stamp != table.stamp() || index.seen != table.size())
    refresh_short_index(table);
  return index;
}

} // namespace

std::span<const std::uint32_t> switches_named(const switch_table& table,
                                              std::string_view prefix,
                                              bool whole_name) {
  if (table.size() <= short_table_size) {
    short_table_index& index = short_index_for(table);
    std::uint32_t candidates =
        prefix.empty()
            ? static_cast<std::uint32_t>((std::uint64_t{1} << table.size()) - 1)
            : index.by_first[static_cast<unsigned char>(prefix[0])];
    std::array<std::uint32_t, short_table_size>& out = index.named;
    std::size_t count = 0;
    for (; candidates != 0; candidates &= candidates - 1) {
      const auto i = static_cast<std::uint32_t>(std::countr_zero(candidates));
      const std::string& name = table[i].name;
      if (!switch_name_matches(name, prefix, whole_name))
        continue;
      // Insert by name, after the equal names met so far: positions come
      // in table order, so equal names stay in it.
      std::size_t at = count;
      while (at > 0 && name < table[out[at - 1]].name) {
        out[at] = out[at - 1];
        --at;
      }
      out[at] = i;
      ++count;
    }
    return {out.data(), count};
  }
  const std::vector<std::uint32_t>& by_name = index_for(table).by_name;
  // Names are short and mostly differ early: a plain loop beats memcmp.
  auto precedes = [&](std::uint32_t i) {
    const std::string& name = table[i].name;
    const std::size_t common = std::min(name.size(), prefix.size());
    for (std::size_t k = 0; k < common; ++k)
      if (name[k] != prefix[k])
        return static_cast<unsigned char>(name[k]) <
               static_cast<unsigned char>(prefix[k]);
    return name.size() < prefix.size();
  };
  auto matches = [&](std::uint32_t i) {
    return switch_name_matches(table[i].name, prefix, whole_name);
  };
  auto first = std::partition_point(by_name.begin(), by_name.end(), precedes);
  auto last = std::partition_point(first, by_name.end(), matches);
  return {first, last};
}

namespace {

[[gnu::noinline]] std::uint32_t
candidates_after_refresh(const switch_table& table, std::string_view prefix,
                         bool separate_d_u) {
  refresh_short_index(table);
  return short_table_candidates(table, prefix, separate_d_u);
}

} // namespace

std::uint32_t short_table_candidates(const switch_table& table,
                                     std::string_view prefix,
                                     bool separate_d_u) {
  const short_table_index& index = the_short_index;
  // Brought up to date out of line, so that the lookup itself saves no
  // registers.
  if (index.stamp != table.stamp() || index.seen != table.size()) [[unlikely]]
    return candidates_after_refresh(table, prefix, separate_d_u);
  std::uint32_t set =
      prefix.empty()
          ? static_cast<std::uint32_t>((std::uint64_t{1} << table.size()) - 1)
          : index.by_first[static_cast<unsigned char>(prefix[0])];
  if (separate_d_u)
    set |= index.separate_d_u;
  return set;
}

std::span<const std::uint32_t>
switches_with_separate_d_u(const switch_table& table) {
  if (table.size() <= short_table_size) {
    short_table_index& index = short_index_for(table);
    std::size_t count = 0;
    for (std::uint32_t set = index.separate_d_u; set != 0; set &= set - 1)
      index.separate[count++] =
          static_cast<std::uint32_t>(std::countr_zero(set));
    return {index.separate.data(), count};
  }
  return index_for(table).separate_d_u;
}

bool switch_named_after(const switch_table& table, std::string_view name,
                        std::size_t position) {
  if (table.size() <= short_table_size) {
    if (position + 1 >= table.size())
      return false;
    if (name.empty()) {
      for (std::size_t i = position + 1; i < table.size(); ++i)
        if (table[i].name.empty())
          return true;
      return false;
    }
    std::uint32_t later =
        short_index_for(table).by_first[static_cast<unsigned char>(name[0])];
    later &= ~((std::uint32_t{2} << position) - 1);
    for (; later != 0; later &= later - 1)
      if (switch_name_matches(table[std::countr_zero(later)].name, name, true))
        return true;
    return false;
  }
  std::span<const std::uint32_t> named = switches_named(table, name, true);
  return !named.empty() && named.back() > position;
}

void add_switch(switch_table& table, std::string_view option,
                switch_arguments args, bool validated, bool known) {
  // Made in place: a switch is moved only when the table grows.
  table.append_new(option, validated, known).args = std::move(args);
}

void add_input(input_table& table, std::string_view name,
               std::optional<std::string> language) {
  input_entry entry;
  entry.name = std::string(name);
  entry.language = std::move(language);
  table.append(std::move(entry));
}

void terminate_tables(command_tables& tables) {
  tables.switches.terminate();
  tables.inputs.terminate();
}

void current_input_record::set(std::string_view input_name,
                               std::size_t input_index) {
  name = std::string(input_name);
  std::size_t slash = name.rfind('/');
  base_name = slash == std::string::npos ? name : name.substr(slash + 1);
  base_length = base_name.size();
  base_stem_length = base_length;
  suffix.clear();
  // Scan from the end down to the second character: a leading "." names a
  // hidden file, not a suffix.
  for (std::size_t i = base_length; i-- > 1;) {
    if (base_name[i] == '.') {
      base_stem_length = i;
      suffix = base_name.substr(i + 1);
      break;
    }
  }
  index = input_index;
}

} // namespace velk
