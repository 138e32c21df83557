#include "specs/sheaf_velk_options.h"

#include "support/quoting.h"

#include <algorithm>

namespace velk {

namespace {

bool listed(const switch_entry& sw) {
  return (sw.liveness & (liveness_bits::hidden |
                         liveness_bits::still_listed)) != liveness_bits::hidden;
}

// The most a text takes quoted: every character a quote, written as four.
constexpr std::size_t most_quoted(std::size_t size) {
  return 4 * size + 2;
}

} // namespace

std::string sheaf_velk_options_value(const switch_table& switches,
                                     std::optional<std::string_view> dump_dir) {
  // The value holds every switch of the run and is made again whenever one
  // changes: it is written in one pass, into room made for the most each
  // switch can take, and cut to its length at the end.
  std::string value;
  value.resize(16 * switches.size() + 16);
  char* out = value.data();
  char* limit = out + value.size();
  auto make_room = [&](std::size_t wanted) {
    if (static_cast<std::size_t>(limit - out) >= wanted)
      return;
    const std::size_t used = static_cast<std::size_t>(out - value.data());
    value.resize(std::max(2 * value.size(), used + wanted));
    out = value.data() + used;
    limit = value.data() + value.size();
  };
  bool first = true;
  for (const switch_entry& sw : switches) {
    std::size_t most = 1 + 1 + most_quoted(sw.name.size());
    for (const std::string& arg : sw.args)
      most += 1 + most_quoted(arg.size());
    make_room(most);
    if (!first)
      *out++ = ' ';
    first = false;
    if (!listed(sw))
      continue;
    out = put_sheaf_velk_options_quoted(out, "-", sw.name);
    for (const std::string& arg : sw.args) {
      *out++ = ' ';
      out = put_sheaf_velk_options_quoted(out, "", arg);
    }
  }
  if (dump_dir) {
    make_room(1 + 11 + most_quoted(dump_dir->size()));
    if (!switches.empty())
      *out++ = ' ';
    out = std::copy_n("'-dumpdir' ", 11, out);
    out = put_sheaf_velk_options_quoted(out, "", *dump_dir);
  }
  value.resize(static_cast<std::size_t>(out - value.data()));
  return value;
}

namespace {

// Makes the value anew and notes what it was made from.
const std::string& remake(const switch_table& switches,
                          std::optional<std::string_view> dump_dir,
                          sheaf_velk_options_memo& memo) {
  memo.value = sheaf_velk_options_value(switches, dump_dir);
  memo.stamp = switches.stamp();
  memo.size = switches.size();
  memo.listed.resize(switches.size());
  for (std::size_t i = 0; i < switches.size(); ++i)
    memo.listed[i] = static_cast<std::uint8_t>(listed(switches[i]));
  memo.dump_dir =
      dump_dir ? std::optional<std::string>(*dump_dir) : std::nullopt;
  memo.made = true;
  return memo.value;
}

} // namespace

const std::string&
remembered_sheaf_velk_options_value(const switch_table& switches,
                                    std::optional<std::string_view> dump_dir,
                                    sheaf_velk_options_memo& memo) {
  const bool same = memo.made && memo.stamp == switches.stamp() &&
                    memo.size == switches.size() &&
                    memo.dump_dir.has_value() == dump_dir.has_value() &&
                    (!dump_dir || *memo.dump_dir == *dump_dir);
  if (!same)
    return remake(switches, dump_dir, memo);
  // Checked for every command: a plain loop over bytes, leaving at the
  // first difference.
  const std::uint8_t* was = memo.listed.data();
  for (const switch_entry& sw : switches)
    if (*was++ != static_cast<std::uint8_t>(listed(sw)))
      return remake(switches, dump_dir, memo);
  return memo.value;
}

} // namespace velk
