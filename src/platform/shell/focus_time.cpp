#include "platform/shell/focus_time.h"

#include <gdk/gdkx.h>

namespace wendle::shell {

guint32 focus_time(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  if (gdk != nullptr && GDK_IS_X11_WINDOW(gdk)) return gdk_x11_get_server_time(gdk);
  return GDK_CURRENT_TIME;
}

}  // namespace wendle::shell
