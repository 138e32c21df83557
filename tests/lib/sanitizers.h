// Whether the tests run under a sanitizer that reserves much of the address
// space for itself, so that a test limiting the address space (ulimit -v)
// cannot run.
#pragma once

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SANITIZER_RESERVES_ADDRESS_SPACE 1
#endif
#endif
