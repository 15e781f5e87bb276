#include "core/tray.h"

#include "core/core.h"

namespace wendle {

void refresh_tray() {
  if (app_handle() == nullptr) return;
  // The page event, the status texts and the menu arrive with the desktop shell adapter;
  // until then there is nothing to refresh.
}

}  // namespace wendle
