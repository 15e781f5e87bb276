#pragma once
// The time stamp to present a window with. Kept apart: the X11 headers define macros (Status,
// None) that clash with the program's names.
#include <gtk/gtk.h>

namespace wendle::shell {

// The X server's time for a realized X11 window (window managers with focus-stealing
// prevention ignore a request without a real time); GDK_CURRENT_TIME otherwise.
guint32 focus_time(GtkWindow* window);

}  // namespace wendle::shell
