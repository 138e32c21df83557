/*
 * Cuts a comma list into pieces by finding each comma, keeping the text before it, and dropping
 * through it.
 */
#include "support/text.h"

namespace velk {

std::vector<std::string_view> split_commas(std::string_view list) {
  std::vector<std::string_view> pieces;
  for (;;) {
    const std::size_t comma = list.find(',');
    // With no comma found, substr(0, npos) takes everything left, so the last piece needs no
    // special case.
    pieces.push_back(list.substr(0, comma));
    if (comma == std::string_view::npos)
      return pieces;
    list.remove_prefix(comma + 1);
  }
}

} // namespace velk
