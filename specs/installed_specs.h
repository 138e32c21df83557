// The rewrites the built-in `libvelk` and `link` specs get when they are
// installed.  Pure functions of the built-in texts, so the build applies
// them too (specs/gen_spec_tables.cc) and the installed texts, parsed, are
// constant data like the built-in ones.
#pragma once

#include <string>
#include <string_view>

namespace velk {

// The `libvelk` text as installed: each word "-lvelk" (at the start of the
// text or after a blank, and ending at a blank or the end) becomes the
// static/shared construct, each word "libvelk.a%s" the same construct made
// with "libvelk.a%s" and "libvelk_eh.a%s" for the static case.  Other text
// is copied unchanged.
std::string rewrite_libvelk(std::string_view text);

// The `link` text as installed: the .eh_frame_hdr request in front.
std::string prefix_link_spec(std::string_view link_text);

// The `link` text when a system root is set: `sysroot_spec` in front.
std::string prefix_sysroot_link_spec(std::string_view link_text);

} // namespace velk
