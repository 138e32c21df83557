// SHEAF_VELK_OPTIONS: the switches of the run as the linker front-end and
// the link-time-optimisation wrapper read them back.
#pragma once

#include "specs/switches.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velk {

// Every switch in table order (those hidden from subprocesses leave only
// their separating blank), each name and argument in single quotes with a
// quote inside written as '\'', then the dump directory when there is one
// (an empty one included).
std::string sheaf_velk_options_value(const switch_table& switches,
                                     std::optional<std::string_view> dump_dir);

// The last value made and what it was made from: the switch table, named
// by its stamp and size (entries are only appended, and their names and
// arguments never change), which of its switches were listed, and the dump
// directory.  Most runs make the same value for every command.
struct sheaf_velk_options_memo {
  std::uint64_t stamp = 0;
  std::size_t size = 0;
  std::vector<std::uint8_t> listed; // 1 for a listed switch
  std::optional<std::string> dump_dir;
  std::string value;
  bool made = false;
};

// sheaf_velk_options_value, made again only when what it is made from has
// changed since `memo` was filled.
const std::string&
remembered_sheaf_velk_options_value(const switch_table& switches,
                                    std::optional<std::string_view> dump_dir,
                                    sheaf_velk_options_memo& memo);

} // namespace velk
