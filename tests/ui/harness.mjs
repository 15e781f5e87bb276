// Shared set-up of the page tests: ui/ served over loopback with the program's content
// policy, Debian's Chromium driven by playwright-core, and a stand-in bridge that a test
// fills with the states it needs.
import { chromium } from "playwright-core";
import http from "node:http";
import { readFile } from "node:fs/promises";
import { fileURLToPath } from "node:url";

const UI = fileURLToPath(new URL("../../ui/", import.meta.url));
const FILES = {
  "/index.html": "text/html; charset=utf-8",
  "/app.css": "text/css; charset=utf-8",
  "/i18n.js": "text/javascript; charset=utf-8",
  "/mock.js": "text/javascript; charset=utf-8",
  "/app.js": "text/javascript; charset=utf-8",
};
export const CSP =
  "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; script-src 'self'";

export const CHROMIUM_ARGS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

// Only the five page files exist, as in the program's asset table.
export async function serveUi() {
  const server = http.createServer(async (req, res) => {
    const path = new URL(req.url, "http://localhost").pathname;
    const name = path === "/" ? "/index.html" : path;
    if (!Object.hasOwn(FILES, name)) {
      res.writeHead(404).end();
      return;
    }
    const body = await readFile(UI + name.slice(1));
    res.writeHead(200, {
      "Content-Type": FILES[name],
      "Content-Security-Policy": CSP,
      "Cache-Control": "no-store",
    });
    res.end(body);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}/index.html`,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

// playwright gives every launch a fresh temporary profile of its own.
export function launch() {
  return chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: CHROMIUM_ARGS });
}

// Everything a browser test needs: one server, one Chromium, and per test a page whose
// script errors, console errors and policy refusals are collected.
export class PageRig {
  async start() {
    this.server = await serveUi();
    this.browser = await launch();
    this.contexts = [];
    this.pages = [];
  }

  async stop() {
    try {
      await this.closePages();
    } finally {
      await this.browser?.close();
      await this.server?.close();
    }
  }

  // options: query (text after "?"), bridge ({state, checks, answers, fail, stall} for the
  // stand-in bridge), viewport, colorScheme, reducedMotion, wait (false: do not wait for the
  // first redraw). The page's timers are faked and stopped before it loads, so that only
  // page.clock.runFor fires them: no 5-second redraw rebuilds the page between a test's steps.
  async open(options = {}) {
    const context = await this.browser.newContext({
      viewport: options.viewport || { width: 980, height: 700 },
      colorScheme: options.colorScheme || "light",
      reducedMotion: options.reducedMotion || "no-preference",
      locale: "en-US",
      timezoneId: "UTC",
    });
    this.contexts.push(context);
    const page = await context.newPage();
    page.problems = [];
    this.pages.push(page);
    page.on("pageerror", (e) => page.problems.push(`page error: ${e.message}`));
    page.on("console", (m) => {
      if (m.type() === "error" && !/favicon/.test(m.location().url))
        page.problems.push(`console: ${m.text()}`);
    });
    page.on("dialog", (d) => {
      page.problems.push(`dialog: ${d.message()}`);
      d.dismiss();
    });
    await page.addInitScript(() => {
      document.addEventListener("securitypolicyviolation", (e) => {
        console.error(`policy refused ${e.violatedDirective} ${e.blockedURI}`);
      });
    });
    if (options.bridge) await page.addInitScript(installFakeBridge, options.bridge);
    const now = Date.now();
    await page.clock.install({ time: now });
    await page.clock.pauseAt(now + 1000);
    await page.goto(this.server.url + (options.query ? "?" + options.query : ""));
    if (options.wait !== false)
      await page.waitForFunction(() => document.getElementById("headline").textContent !== "");
    return page;
  }

  // Closes the test's pages; a script error, console error or policy refusal in any of
  // them fails the test.
  async closePages() {
    const problems = this.pages.splice(0).flatMap((p) => p.problems);
    await Promise.all(this.contexts.splice(0).map((c) => c.close()));
    if (problems.length) throw new Error(`the page reported:\n${problems.join("\n")}`);
  }
}

// Runs inside the page before its scripts: the bridge object the shell would inject, backed
// by window.__fake, which records every call and answers what the test put there.
function installFakeBridge(initial) {
  const fake = {
    state: initial.state,
    checks: initial.checks || [],
    answers: initial.answers || {},
    fail: initial.fail || {},
    stall: initial.stall || [],
    calls: [],
    handlers: [],
    shown: [],
    emit() {
      for (const [name, handler] of fake.handlers)
        if (name === "state") handler({ event: "state", payload: null });
    },
  };
  window.__fake = fake;
  window.__WENDLE__ = {
    invoke(name, args) {
      fake.calls.push([name, args]);
      if (fake.stall.includes(name)) return new Promise(() => {});
      if (Object.hasOwn(fake.fail, name)) return Promise.reject(new Error(fake.fail[name]));
      if (name === "get_state") return Promise.resolve(structuredClone(fake.state));
      if (name === "get_checks") return Promise.resolve(structuredClone(fake.checks));
      return Promise.resolve(Object.hasOwn(fake.answers, name) ? fake.answers[name] : null);
    },
    event: {
      listen(name, handler) {
        fake.handlers.push([name, handler]);
        return Promise.resolve(fake.handlers.length);
      },
      unlisten() {
        return Promise.resolve();
      },
    },
    window: {
      show() {
        fake.shown.push({
          headline: document.getElementById("headline").textContent,
          rows: document.querySelectorAll("#clients li").length,
        });
        return Promise.resolve();
      },
      focus() {
        return Promise.resolve();
      },
    },
  };
}

// Puts a new state into the stand-in bridge, sends the event "state" and returns once the
// redraw it started has drawn (the stand-in answers at once, so one task later it is done).
export async function redraw(page, state, checks) {
  await page.evaluate(
    ([s, c]) => {
      if (s !== undefined) window.__fake.state = s;
      if (c !== undefined) window.__fake.checks = c;
      window.__fake.emit();
      // A message arrives after every microtask queued so far, whatever the page's clock does.
      return new Promise((resolve) => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => resolve();
        channel.port2.postMessage(0);
      });
    },
    [state, checks]
  );
}

export const calls = (page, name) =>
  page.evaluate((n) => window.__fake.calls.filter(([c]) => !n || c === n), name);

// The commands the page sent besides its own reads.
export const actions = (page) =>
  page.evaluate(() =>
    window.__fake.calls.filter(([c]) => c !== "get_state" && c !== "get_checks")
  );

export const nowSecs = () => Math.floor(Date.now() / 1000);

export function client(id, changes = {}) {
  return {
    id,
    label: id,
    browser: "Chrome",
    enabled: true,
    count: 10,
    last_seen: nowSecs(),
    last_sync: nowSecs() - 95,
    pending: null,
    ...changes,
  };
}

export function uiState(changes = {}) {
  return {
    clients: [],
    links: 0,
    paused: false,
    port: 47811,
    log: [],
    pt: false,
    mac: true,
    macos: 15,
    autostart: true,
    version: "0.1.0",
    ...changes,
  };
}

export const text = (page, selector) => page.locator(selector).textContent();
export const texts = (page, selector) => page.locator(selector).allTextContents();

// The page as plain data: what a reader sees in each part of it.
export function snapshot(page) {
  return page.evaluate(() => {
    const all = (selector, root = document) => Array.from(root.querySelectorAll(selector));
    const t = (e) => (e ? e.textContent : null);
    const $ = (id) => document.getElementById(id);
    return {
      lang: document.documentElement.lang,
      mood: document.body.dataset.mood,
      head: t($("headline")),
      sub: t($("subline")),
      pause: t($("pause")),
      syncDisabled: $("syncNow").disabled,
      setupHidden: $("setup").hidden,
      checks: all("#checks > li").map((li) => ({
        id: li.dataset.id,
        ok: li.classList.contains("ok"),
        name: t(li.querySelector("strong")),
        line: t(li.querySelector(".muted")),
        button: t(li.querySelector("button")),
      })),
      heldHidden: $("held").hidden,
      held: all("#held > .held-card").map((card) => [
        t(card.querySelector("strong")),
        t(card.querySelector("p")),
        ...all("button", card).map(t),
      ]),
      rows: all("#clients > li").map((li) =>
        li.classList.contains("client")
          ? [t(li.querySelector(".logo")), t(li.querySelector(".c-name")), t(li.querySelector(".c-body .muted"))]
          : [t(li)]
      ),
      log: all("#log > li").map((li) =>
        li.querySelector("time") ? [t(li.querySelector("time")), t(li.querySelector("span"))] : [t(li)]
      ),
      autostart: $("autostart").checked,
      autostartLabel: t($("autostartLabel")),
      version: t($("version")),
    };
  });
}
