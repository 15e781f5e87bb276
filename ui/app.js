// The page's behaviour: ask the program for the whole state, redraw everything from the
// answers, and turn clicks into commands. Every value from the program reaches the DOM as
// text (textContent, attributes), never as markup.
"use strict";

const bridge = window.__WENDLE__;
const invoke = bridge
  ? (name, args) => bridge.invoke(name, args || {})
  : (name, args) => mockInvoke(name, args || {});
const listen = bridge
  ? (name, handler) => bridge.event.listen(name, handler)
  : (name, handler) => mockListen(name, handler);

const LOG_SHOWN = 60;
const INTERVAL_MS = 5000;
const SYNCING_MS = 1600;
const CHECK_AGAIN_MS = 1500;

let S = null; // the last state received
let editing = false; // a browser's name is being edited: no redraw meanwhile
let openChecks = new Set(); // checks not done at the last draw, so that a newly done one pops in
let lastDrawn = {}; // for each part of the page, what it was last drawn from

const $ = (id) => document.getElementById(id);
const str = (v) => (v === null || v === undefined ? "" : String(v));
const list = (v) => (Array.isArray(v) ? v : []);
const nowSecs = () => Math.floor(Date.now() / 1000);

function el(tag, className, text) {
  const e = document.createElement(tag);
  if (className) e.className = className;
  if (text !== undefined) e.textContent = text;
  return e;
}

function button(className, text, onClick) {
  const b = el("button", className, text);
  b.type = "button";
  b.addEventListener("click", onClick);
  return b;
}

// A text from a browser (its label), whole in the DOM and its title; the style sheet keeps it
// on one line and cuts what does not fit with an ellipsis.
function cut(tag, className, text) {
  const e = el(tag, className ? className + " cut" : "cut", text);
  e.title = text;
  return e;
}

// The text of a key whose first argument is a label, with the label in an element of its own
// so that it alone is cut when too long.
function withLabel(key, label, ...rest) {
  const mark = "\u{F8FF}";
  const parts = L(key, mark, ...rest).split(mark);
  return parts.flatMap((part, i) => (i ? [cut("span", "", label), part] : [part])).filter((n) => n !== "");
}

// A command whose success brings a redraw; a failure waits for the next event or interval.
// Drawn whatever the answers, since the user's click may have changed a control meanwhile.
function act(name, args) {
  return invoke(name, args).then(() => refresh(true), () => {});
}

function clientOf(raw) {
  const c = raw && typeof raw === "object" ? raw : {};
  const p = c.pending;
  return {
    id: str(c.id),
    label: str(c.label),
    browser: str(c.browser),
    enabled: c.enabled === true,
    count: Number(c.count) || 0,
    last_sync: typeof c.last_sync === "number" ? c.last_sync : null,
    pending: Array.isArray(p) && p.length === 2 ? p : null,
  };
}

// Draws one part of the page only when what it shows changed: the redraws of an idle window
// cost no style, layout or paint.
function part(name, from, drawIt) {
  const key = JSON.stringify(from);
  if (lastDrawn[name] === key) return;
  lastDrawn[name] = key;
  drawIt();
}

// force: draw every part even when the answers show nothing new (after the user's own
// actions, which may have changed a control meanwhile).
function refresh(force = false) {
  if (editing) return Promise.resolve(false);
  return Promise.all([invoke("get_state"), invoke("get_checks")]).then(
    ([state, checks]) => {
      // An edit that began while the answers travelled keeps its name element.
      if (editing || !state || typeof state !== "object" || Array.isArray(state)) return false;
      S = state;
      if (force) lastDrawn = {};
      draw(state, list(checks));
      return true;
    },
    () => false
  );
}

// Each part is drawn from what it reads of the answers (a browser's last_seen, which moves
// at every poll, is not among them) and from the relative times as of now.
function draw(state, checks) {
  LANG = state.pt === true ? "pt" : "en";
  const mac = state.mac === true;
  part("texts", [LANG, mac, state.autostart === true, str(state.version)], () => {
    document.documentElement.lang = LANG === "pt" ? "pt-BR" : "en";
    for (const e of document.querySelectorAll("[data-t]")) e.textContent = L(e.dataset.t);
    $("autostart").checked = state.autostart === true;
    $("autostartLabel").textContent = L(mac ? "autostartMac" : "autostartWin");
    $("version").textContent = L("version", str(state.version));
  });

  const clients = list(state.clients).map(clientOf);
  drawHeadline(state, clients);
  part("checks", [LANG, mac, Number(state.macos) >= 27, checks], () => drawChecks(state, checks));
  part("held", [LANG, clients.filter((c) => c.pending)], () => drawHeld(clients));
  part("clients", [LANG, clients.map((c) => [c, stateText(c)])], () => drawClients(clients));
  const log = list(state.log).slice(-LOG_SHOWN);
  part("log", [LANG, log], () => drawLog(log));
}

function drawHeadline(state, clients) {
  const paused = state.paused === true;
  const enabled = clients.filter((c) => c.enabled).length;
  const latest = clients.reduce((m, c) => Math.max(m, c.last_sync || 0), 0);
  let head;
  if (paused) head = [L("hPaused"), L("sPaused"), "paused"];
  else if (clients.some((c) => c.pending)) head = [L("hHeld"), L("sHeld"), "warn"];
  else if (enabled >= 2 && latest > 0)
    head = [
      L("hSync", Number(state.links) || 0, enabled),
      L("sSync", L("ago", nowSecs() - latest)),
      "ok",
    ];
  // The one browser's label comes along, to be cut on its own when too long.
  else if (clients.length === 1) head = [L("hOne"), L("sOne", clients[0].label), "wait", clients[0].label];
  else head = [L("hWaiting"), L("sWaiting"), "wait"];

  part("headline", [LANG, paused, head[0], head[2]], () => {
    $("headline").textContent = head[0];
    document.body.dataset.mood = head[2];
    $("pause").textContent = L(paused ? "resume" : "pause");
    $("syncNow").disabled = paused;
  });
  // Apart: in sync, its relative time moves by itself.
  part("subline", [LANG, ...head.slice(1)], () => {
    if (head.length > 3) $("subline").replaceChildren(...withLabel("sOne", head[3]));
    else $("subline").textContent = head[1];
  });
}

function checkName(state, id) {
  if (id === "startup") return state.mac === true ? "ck_startup_mac" : "ck_startup_win";
  if (id === "accessibility" && Number(state.macos) >= 27) return "ck_accessibility_27";
  return "ck_" + id;
}

function checkLine(id, detail) {
  if (id === "extension" && detail.length === 1) return withLabel("ck_extension_some", detail[0]);
  return [L("ck_" + id + "_why")];
}

const CHECK_BUTTONS = { extension: "getIt", startup: "turnOn", automation: "allow" };

function openCheck(id) {
  invoke("open_check", { id }).then(
    (url) => {
      if (typeof url === "string" && url) invoke("open_url", { url }).catch(() => {});
      setTimeout(() => refresh(), CHECK_AGAIN_MS);
    },
    () => {}
  );
}

function drawChecks(state, checks) {
  const seen = new Set();
  const items = checks.map((raw) => {
    const c = raw && typeof raw === "object" ? raw : {};
    const id = str(c.id);
    const ok = c.ok === true;
    const li = el("li", ok ? "check ok" : "check");
    if (ok && openChecks.has(id)) li.classList.add("just");
    if (!ok) seen.add(id);
    li.dataset.id = id;

    const mark = el("span", "mark");
    mark.setAttribute("role", "img");
    mark.setAttribute("aria-label", ok ? L("done") : "");
    const body = el("div", "ck-body");
    const line = el("div", "muted");
    line.append(...checkLine(id, list(c.detail).map(str)));
    body.append(el("strong", "", L(checkName(state, id))), line);
    li.append(mark, body);
    if (!ok) {
      const key = Object.prototype.hasOwnProperty.call(CHECK_BUTTONS, id) ? CHECK_BUTTONS[id] : "open";
      li.append(button("primary small", L(key), () => openCheck(id)));
    }
    return li;
  });
  openChecks = seen;
  $("setup").hidden = checks.every((c) => c && c.ok === true);
  $("checks").replaceChildren(...items);
}

function drawHeld(clients) {
  const held = clients.filter((c) => c.pending);
  $("held").hidden = held.length === 0;
  $("held").replaceChildren(
    ...held.map((c) => {
      const card = el("div", "held-card");
      const row = el("div", "row gap");
      // The button's text holds the label: all of it is cut, as one line.
      const restore = button("primary", undefined, () => act("resolve", { id: c.id, apply: false }));
      restore.append(cut("span", "", L("heldRestore", c.label)));
      restore.title = L("heldRestore", c.label);
      row.append(
        restore,
        button("danger", L("heldApply", c.label), () => act("resolve", { id: c.id, apply: true }))
      );
      const text = el("p");
      text.append(...withLabel("heldText", c.label, c.pending[0], c.pending[1]));
      card.append(el("strong", "", L("hHeld")), text, row);
      return card;
    })
  );
}

// A class name cannot hold blanks: everything outside [a-z0-9-] becomes a dash, so only
// the exact names of the colour table get their colour.
function browserClass(browser) {
  return "b-" + browser.toLowerCase().replace(/[^a-z0-9-]/g, "-");
}

function stateText(c) {
  if (c.pending) return L("waitingYou");
  if (!c.enabled) return L("off");
  if (c.last_sync !== null) return L("inSync", L("ago", nowSecs() - c.last_sync));
  return L("connecting");
}

function clientRow(c) {
  const li = el("li", c.enabled ? "client" : "client dim");

  const logo = el("div", "logo", Array.from(c.browser)[0] || "");
  logo.classList.add(browserClass(c.browser));
  logo.setAttribute("aria-hidden", "true");

  const name = el("div", "c-name", c.label);
  // The label first: a long one shows cut in the row.
  name.title = c.label + "\n" + L("rename");
  name.addEventListener("click", () => startRename(name));
  name.addEventListener("keydown", (e) => {
    if (e.key === "Enter" && !e.isComposing) {
      e.preventDefault();
      name.blur();
    }
  });
  name.addEventListener("blur", () => finishRename(name, c));
  const body = el("div", "c-body");
  body.append(name, el("div", "muted", L("links", c.count) + " · " + stateText(c)));

  const toggle = el("input", "switch");
  toggle.type = "checkbox";
  toggle.checked = c.enabled;
  toggle.setAttribute("aria-label", c.label);
  toggle.addEventListener("change", () => {
    const again = () => refresh(true);
    invoke("set_enabled", { id: c.id, on: toggle.checked }).then(again, again);
  });

  const remove = button("icon", "×", () => act("forget", { id: c.id }));
  remove.title = L("remove");
  remove.setAttribute("aria-label", L("remove") + " " + c.label);

  li.append(logo, body, toggle, remove);
  return li;
}

function drawClients(clients) {
  const rows = clients.length ? clients.map(clientRow) : [el("li", "empty muted", L("noClients"))];
  $("clients").replaceChildren(...rows);
}

function startRename(name) {
  if (name.isContentEditable) return;
  editing = true;
  name.contentEditable = "plaintext-only";
  name.focus();
  const range = document.createRange();
  range.selectNodeContents(name);
  const selection = getSelection();
  selection.removeAllRanges();
  selection.addRange(range);
}

function finishRename(name, c) {
  editing = false;
  name.removeAttribute("contenteditable");
  const label = name.textContent.trim();
  if (label && label !== c.label) act("rename", { id: c.id, label });
  else name.textContent = c.label;
}

function drawLog(entries) {
  const shown = entries.slice(-LOG_SHOWN).reverse();
  const items = shown.length
    ? shown.map((raw) => {
        const entry = list(raw);
        const li = el("li");
        li.append(el("time", "", when(Number(entry[0]))), cut("span", "", str(entry[1])));
        return li;
      })
    : [el("li", "muted", L("noLog"))];
  $("log").replaceChildren(...items);
}

$("syncNow").addEventListener("click", () => {
  document.body.classList.add("syncing");
  const settle = () =>
    setTimeout(() => {
      document.body.classList.remove("syncing");
      refresh();
    }, SYNCING_MS);
  invoke("sync_now").then(settle, settle);
});

$("pause").addEventListener("click", () => {
  if (S) act("set_paused", { on: S.paused !== true });
});

$("backups").addEventListener("click", () => {
  invoke("open_backups").catch(() => {});
});

$("autostart").addEventListener("change", (e) => {
  invoke("set_autostart", { on: e.target.checked })
    .catch(() => {})
    .then(() => refresh(true));
});

// The logo's sway plays only while the window is in front and shown: an open window that
// nobody looks at stays still and costs nothing. The body's class pauses it where it stands.
let focused = document.hasFocus();
function followSight() {
  document.body.classList.toggle("away", !focused || document.visibilityState !== "visible");
}
addEventListener("focus", () => {
  focused = true;
  followSight();
});
addEventListener("blur", () => {
  focused = false;
  followSight();
});
document.addEventListener("visibilitychange", followSight);
followSight();

listen("state", () => {
  refresh();
}).catch(() => {});
setInterval(() => refresh(), INTERVAL_MS);
// The window is created hidden; show it once the first redraw has filled the page.
refresh().then((drawn) => {
  if (drawn && bridge) Promise.resolve(bridge.window.show()).catch(() => {});
});
