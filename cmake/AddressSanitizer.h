#pragma once

// Defines QUORVEL_ADDRESS_SANITIZER in builds with AddressSanitizer, by
// either compiler's way of telling.
#if defined(__SANITIZE_ADDRESS__)
#    define QUORVEL_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#    if __has_feature(address_sanitizer)
#        define QUORVEL_ADDRESS_SANITIZER 1
#    endif
#endif
