#include "support/system_text.h"

#include <cstring>

namespace velk {

namespace {
system_text_hook the_system_text_hook = nullptr;
} // namespace

void set_system_text_hook(system_text_hook hook) {
  the_system_text_hook = hook;
}

void prepare_system_text() {
  if (the_system_text_hook != nullptr)
    the_system_text_hook();
}

std::string error_text(int error, std::string_view undocumented) {
  prepare_system_text(); // the text is in the user's language
#ifdef __GLIBC__
  const bool known = strerrordesc_np(error) != nullptr;
#else
  // Elsewhere strerror's text for a number it does not know starts so.
  const bool known =
      std::strncmp(std::strerror(error), "Unknown error", 13) != 0;
#endif
  if (known)
    return std::strerror(error);
  std::string text(undocumented);
  if (const std::size_t at = text.find("%d"); at != std::string::npos)
    text.replace(at, 2, std::to_string(error));
  return text;
}

} // namespace velk
