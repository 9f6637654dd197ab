// Brindle's programs run on Qt's own event loop rather than GLib's (Qt's default where GLib is
// present): GLib's wakes itself with a system call each time a socket starts or stops being
// watched and each time an event is posted, a dozen times for each file a client downloads.
#pragma once

namespace QtEventLoop {

// Asks Qt for its own loop unless the environment says otherwise (QT_NO_GLIB set). Qt picks the
// loop when the application object is made, so this comes first.
void Choose();

} // namespace QtEventLoop
