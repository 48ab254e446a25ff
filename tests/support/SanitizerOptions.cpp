// umockdev-wrapper preloads its library ahead of the address sanitizer's
// runtime. The runtime works all the same, but by default it refuses to
// start unless it comes first. These defaults apply before ASAN_OPTIONS, so
// whatever a developer sets there still wins.
#include "../../cmake/AddressSanitizer.h"

#if defined(QUORVEL_ADDRESS_SANITIZER)
extern "C" char const* __asan_default_options()
{
    return "verify_asan_link_order=0";
}
#endif
