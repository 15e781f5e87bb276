#include <gio/gio.h>

#include <string>

#include "platform/shell/shell.h"

namespace wendle::shell {

Status open_with_default_handler(std::string_view url_or_path) {
  std::string text(url_or_path);
  std::string uri;
  if (g_uri_peek_scheme(text.c_str()) != nullptr) {
    uri = text;
  } else {
    GFile* file = g_file_new_for_path(text.c_str());
    char* file_uri = g_file_get_uri(file);
    uri = file_uri;
    g_free(file_uri);
    g_object_unref(file);
  }
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    std::string message = error != nullptr ? error->message : "no handler";
    g_clear_error(&error);
    return fail("cannot open " + uri + ": " + message);
  }
  return {};
}

}  // namespace wendle::shell
