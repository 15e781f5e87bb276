#include "platform/shell/page_bridge.h"

#include <algorithm>
#include <string>

#include "platform/json/json_writer.h"
#include "platform/shell/asset_scheme.h"
#include "platform/shell/bridge_script.h"
#include "platform/shell/command_reply.h"
#include "platform/shell/events.h"
#include "platform/shell/main_thread.h"
#include "platform/shell/page_message.h"

namespace wendle::shell {
namespace {

// Replies go back on the main thread whichever thread answers; the reply and the script
// context stay referenced until then.
std::shared_ptr<CommandCall::Reply> make_reply(std::string command, WebKitScriptMessageReply* reply,
                                               JSCContext* context) {
  webkit_script_message_reply_ref(reply);
  g_object_ref(context);
  return std::make_shared<CommandCall::Reply>(
      std::move(command), [reply, context](bool ok, std::string text) {
        post_to_main([reply, context, ok, text = std::move(text)] {
          if (ok) {
            JSCValue* value = jsc_value_new_string(context, text.c_str());
            webkit_script_message_reply_return_value(reply, value);
            g_object_unref(value);
          } else {
            webkit_script_message_reply_return_error_message(reply, text.c_str());
          }
          webkit_script_message_reply_unref(reply);
          g_object_unref(context);
        });
      });
}

void run_builtin(WindowState* window, std::string_view name, CommandCall& call) {
  AppHandle* app = window->app;
  if (!builtin_allowed(app->config, window->label, name)) {
    call.refuse("built-in command `" + std::string(name) + "` is not allowed in window `" +
                window->label + "`");
    return;
  }
  if (name == kBuiltinEventListen) {
    auto event = call.string_arg("event");
    if (!event) return;
    std::string id;
    append_json_u64(id, add_listener(app, window->label, *event));
    call.answer(id);
  } else if (name == kBuiltinEventUnlisten) {
    auto id = call.u64_arg("id");
    if (!id) return;
    remove_listener(app, window->label, *id);
    call.answer("null");
  } else if (name == kBuiltinWindowShow || name == kBuiltinWindowFocus) {
    Window w(app, window->label);
    Status done = name == kBuiltinWindowShow ? w.show() : w.focus();
    if (done) {
      call.answer("null");
    } else {
      call.refuse(done.error());
    }
  } else {
    call.refuse("built-in command `" + std::string(name) + "` is not supported by this shell");
  }
}

gboolean on_message(WebKitUserContentManager* /*content*/, JSCValue* value,
                    WebKitScriptMessageReply* reply, gpointer data) {
  auto* window = static_cast<WindowState*>(data);
  // The handler is visible to whatever the view shows; only our own pages are answered.
  const char* uri = webkit_web_view_get_uri(window->view);
  if (uri == nullptr || !is_app_page(uri)) {
    webkit_script_message_reply_return_error_message(reply, "the bridge answers only app pages");
    return TRUE;
  }
  Result<PageMessage> message = fail("the bridge takes only text messages");
  if (jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    message = parse_page_message(text);
    g_free(text);
  }
  if (!message) {
    webkit_script_message_reply_return_error_message(reply, message.error().c_str());
    return TRUE;
  }
  std::string_view name = message->name;
  bool builtin = name.starts_with(kBuiltinPrefix);
  if (builtin) name.remove_prefix(kBuiltinPrefix.size());
  CommandCall call(std::string(name), std::move(message->args),
                   make_reply(std::string(name), reply, jsc_value_get_context(value)));
  if (!call.args().is_object()) {
    call.refuse("invalid args for command `" + call.name() + "`: expected an object");
  } else if (builtin) {
    run_builtin(window, name, call);
  } else if (!window->app->commands || !window->app->commands(window->app, call)) {
    call.refuse("unknown command `" + call.name() + "`");
  }
  return TRUE;
}

}  // namespace

bool builtin_allowed(const AppConfig& config, std::string_view label, std::string_view name) {
  return std::any_of(
      config.capabilities.begin(), config.capabilities.end(), [&](const Capability& cap) {
        return cap.window_label == label &&
               std::find(cap.allowed.begin(), cap.allowed.end(), name) != cap.allowed.end();
      });
}

void attach_page_bridge(WindowState* window) {
  AppHandle* app = window->app;
  if (app->config.global_bridge) {
    std::string allowed_pages = std::string(kAppOrigin) + "/*";
    const char* allow_list[] = {allowed_pages.c_str(), nullptr};
    std::string source = bridge_script(app->url_opener);
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(window->content, script);
    webkit_user_script_unref(script);
  }
  std::string handler(kBridgeHandler);
  webkit_user_content_manager_register_script_message_handler_with_reply(window->content,
                                                                         handler.c_str(), nullptr);
  std::string signal = "script-message-with-reply-received::" + handler;
  g_signal_connect(window->content, signal.c_str(), G_CALLBACK(on_message), window);
}

void detach_page_bridge(WindowState* window) {
  g_signal_handlers_disconnect_by_data(window->content, window);
  std::string handler(kBridgeHandler);
  webkit_user_content_manager_unregister_script_message_handler(window->content, handler.c_str());
}

}  // namespace wendle::shell
