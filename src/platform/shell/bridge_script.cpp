#include "platform/shell/bridge_script.h"

#include "platform/json/json_writer.h"

namespace wendle::shell {
namespace {

// References are taken at document start, so a page that later replaces window.webkit or
// JSON cannot reroute the bridge.
constexpr std::string_view kBridge = R"JS((function () {
  'use strict';
  if (window.__WENDLE__) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.wendle;
  if (!channel) return;
  const post = channel.postMessage.bind(channel);
  const stringify = JSON.stringify, parse = JSON.parse;
  const listeners = new Map();
  const toError = (e) => new Error(typeof e === 'string' ? e : (e && e.message !== undefined ? e.message : String(e)));
  function invoke(name, args) {
    let text;
    try {
      text = stringify({ name: String(name), args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject(toError(e));
    }
    return post(text).then((answer) => parse(answer), (e) => { throw toError(e); });
  }
  const builtin = (name, args) => invoke('builtin:' + name, args);
  const bridge = {
    invoke,
    event: Object.freeze({
      listen(event, handler) {
        return builtin('event.listen', { event: String(event) }).then((id) => {
          listeners.set(id, handler);
          return id;
        });
      },
      unlisten(id) {
        listeners.delete(id);
        return builtin('event.unlisten', { id }).then(() => undefined);
      },
    }),
    window: Object.freeze({
      show: () => builtin('window.show').then(() => undefined),
      focus: () => builtin('window.focus').then(() => undefined),
    }),
  };
  /*OPENER*/
  Object.defineProperty(bridge, '__deliver', {
    value(ids, event, payloadText) {
      const payload = parse(payloadText);
      for (const id of ids) {
        const handler = listeners.get(id);
        if (!handler) continue;
        try { handler({ event, payload }); } catch (e) { console.error(e); }
      }
    },
  });
  Object.defineProperty(window, '__WENDLE__', { value: Object.freeze(bridge), enumerable: true });
})();
)JS";

constexpr std::string_view kOpener = R"JS(bridge.opener = Object.freeze({
    open_url: (url) => builtin('opener.open_url', { url: String(url) }),
    open_path: (path) => builtin('opener.open_path', { path: String(path) }),
    reveal_item: (path) => builtin('opener.reveal_item', { path: String(path) }),
  });)JS";

}  // namespace

std::string bridge_script(bool with_opener) {
  std::string s(kBridge);
  constexpr std::string_view slot = "/*OPENER*/";
  s.replace(s.find(slot), slot.size(), with_opener ? kOpener : std::string_view());
  return s;
}

std::string event_delivery_script(std::string_view ids_json, std::string_view event,
                                  std::string_view payload_json) {
  // Event and payload travel as string literals: nothing the program emits is run as code.
  std::string s = "window.__WENDLE__&&window.__WENDLE__.__deliver(";
  s += ids_json;
  s += ',';
  append_json_string(s, event);
  s += ',';
  append_json_string(s, payload_json);
  s += ");";
  return s;
}

}  // namespace wendle::shell
