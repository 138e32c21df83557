#include "specs/sheaf_velk_options.h"

#include "support/quoting.h"

#include <algorithm>

namespace velk {

namespace {

// The value is written in two passes, one finding its exact length and one
// filling it in place: it holds every switch of the run and is made again
// for every command.

bool listed(const switch_entry& sw) {
  return (sw.liveness & (liveness_bits::hidden |
                         liveness_bits::still_listed)) != liveness_bits::hidden;
}

} // namespace

std::string sheaf_velk_options_value(const switch_table& switches,
                                     std::optional<std::string_view> dump_dir) {
  std::size_t size = 0;
  for (const switch_entry& sw : switches) {
    size += 1; // the separating blank
    if (!listed(sw))
      continue;
    size += sheaf_velk_options_quoted_length(sw.name) + 1; // and the dash
    for (const std::string& arg : sw.args)
      size += 1 + sheaf_velk_options_quoted_length(arg);
  }
  if (!switches.empty())
    size -= 1; // no blank before the first
  if (dump_dir)
    size += (switches.empty() ? 0 : 1) + 11 +
            sheaf_velk_options_quoted_length(*dump_dir);

  std::string value(size, '\0');
  char* out = value.data();
  bool first = true;
  for (const switch_entry& sw : switches) {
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
