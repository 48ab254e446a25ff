// Linked into programs and tests of sanitizer builds that draw text or use
// GTK: font and type-system libraries keep caches for the life of the
// process (fontconfig's configuration, pango's font maps, GLib's type
// registry), which the leak checker would report at exit. Leaks of our own
// code still show.
#include "AddressSanitizer.h"

#if defined(QUORVEL_ADDRESS_SANITIZER)
// The table of suppressions used would end every program's output.
extern "C" char const* __lsan_default_options()
{
    return "print_suppressions=0";
}

extern "C" char const* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n"
           "leak:libpango-1.0.so\n"
           "leak:libpangoft2-1.0.so\n"
           "leak:libpangocairo-1.0.so\n"
           "leak:libharfbuzz.so\n"
           "leak:libglib-2.0.so\n"
           "leak:libgobject-2.0.so\n"
           "leak:libcairo.so\n"
           "leak:libgtk-3.so\n"
           "leak:libgdk-3.so\n"
           "leak:libgio-2.0.so\n"
           "leak:libX11.so\n"
           "leak:libatk-bridge-2.0.so\n";
}
#endif
