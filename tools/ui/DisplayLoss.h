#pragma once

// What quorvel-ui does when the X server of its preview goes away: GTK's own
// handler ends the process without a word, so this one says why first.
// Called once, after the window system has opened the display; the message
// is written with write(2) alone, as the handler may run anywhere.
void sayWhenTheDisplayGoesAway();
