// Texts the C library gives in the user's language: the text of an error
// number, and the hook that sets the locale before the library is asked.
#pragma once

#include <string>
#include <string_view>

namespace velk {

// Run before the C library is asked for text in the user's language
// (error_text, a child's report of a failed exec, a signal's description):
// the message catalogue sets the locale only when first needed, and
// installs here what does it.  None by default.
using system_text_hook = void (*)();
void set_system_text_hook(system_text_hook hook);
void prepare_system_text();

// The system's text for an error number.  For a number the system has no
// text for, `undocumented` with the number in place of its "%d": callers
// that translate their messages pass the translation of the default.
std::string
error_text(int error, std::string_view undocumented = "undocumented error #%d");

} // namespace velk
