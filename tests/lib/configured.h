// The target, version and install prefix this build was configured with,
// as texts to build expected names and output from.
#pragma once

#include "support/configuration.h"

#include <string>

namespace velk::test::configured {

inline const std::string target(config::target_name);
inline const std::string version(config::version);
// The configured prefix, without a trailing slash.
inline const std::string prefix(config::standard_prefix);
// "TARGET/VERSION", the directory under each exec prefix.
inline const std::string machine = target + "/" + version;

} // namespace velk::test::configured
