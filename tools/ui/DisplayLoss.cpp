#include "DisplayLoss.h"
#include <X11/Xlib.h>
#include <unistd.h>

namespace {

// Xlib ends the process when this returns, so it does not.
int displayLost(Display*)
{
    static constexpr char message[]
        = "quorvel-ui: the display went away (its X server closed the connection); the preview ends\n";
    [[maybe_unused]] auto written = ::write(STDERR_FILENO, message, sizeof message - 1);
    ::_exit(1);
}

} // namespace

void sayWhenTheDisplayGoesAway()
{
    XSetIOErrorHandler(displayLost);
}
