// One page redraw in Chromium with 50 browsers and 300 log entries: the time from the answers
// of get_state and get_checks to the rebuilt DOM, and with style and layout on top, against
// a bare DOM build of the same rows measured in the same page.
//   (cd tests/ui && npm ci) && node bench/page_redraw.mjs
import { launch, serveUi } from "../tests/ui/harness.mjs";

const RUNS = 200;
const WARMUP = 20;

// Runs in the page before its scripts: a bridge that answers at once with prepared values.
function benchBridge({ clients, logEntries }) {
  const t = Math.floor(Date.now() / 1000);
  const browsers = ["Chrome", "Edge", "Firefox", "Brave", "Vivaldi", "Opera", "Arc"];
  const state = {
    clients: Array.from({ length: clients }, (_, i) => ({
      id: `client-${i}`,
      label: `${browsers[i % browsers.length]} profile ${i}`,
      browser: browsers[i % browsers.length],
      enabled: i % 5 !== 0,
      count: 12000 + i,
      last_seen: t,
      last_sync: i % 7 === 0 ? null : t - i * 97,
      pending: i % 11 === 3 ? [400 + i, 900 + i] : null,
    })),
    links: 123456,
    paused: false,
    port: 47811,
    log: Array.from({ length: logEntries }, (_, i) => [t - 3600 + i, `Browser ${i}: 1 added, 0 removed, 0 renamed, 0 folders reordered`]),
    pt: false,
    mac: true,
    macos: 15,
    autostart: true,
    version: "0.1.0",
  };
  const checks = ["extension", "startup", "disk", "accessibility", "automation"].map((id, i) => ({ id, ok: i % 2 === 0, detail: [] }));
  const bench = { handlers: [], next: null };
  window.__bench = bench;
  window.__WENDLE__ = {
    invoke(name) {
      if (name === "get_state") return Promise.resolve(bench.next ? bench.next.state : state);
      if (name === "get_checks") return Promise.resolve(bench.next ? bench.next.checks : checks);
      return Promise.resolve(null);
    },
    event: {
      listen(name, handler) {
        bench.handlers.push(handler);
        return Promise.resolve(1);
      },
      unlisten: () => Promise.resolve(),
    },
    window: { show: () => Promise.resolve(), focus: () => Promise.resolve() },
  };
  // Fresh answers that differ from the last in every list, so that the page redraws them all
  // (it leaves alone what shows nothing new).
  let run = 0;
  bench.fresh = () => {
    const next = { state: structuredClone(state), checks: structuredClone(checks) };
    run += 1;
    next.state.links += run;
    for (const c of next.state.clients) c.count += run;
    next.state.log[next.state.log.length - 1][1] += ` (${run})`;
    next.checks[0].detail = [`run ${run}`];
    return next;
  };
}

// Runs in the page: times n redraws started by the event "state", each from fresh answers.
// The log is the last list a redraw rebuilds; an observer of it fires in the microtask right
// after that redraw, so no task scheduling falls into the figure.
async function timeRedraws({ runs, warmup, layout }) {
  const bench = window.__bench;
  let done = null;
  new MutationObserver(() => done && done(performance.now())).observe(document.getElementById("log"), {
    childList: true,
  });
  const times = [];
  for (let i = 0; i < warmup + runs; i++) {
    bench.next = bench.fresh();
    const drawn = new Promise((resolve) => (done = resolve));
    const start = performance.now();
    for (const handler of bench.handlers) handler({ event: "state", payload: null });
    let end = await drawn;
    done = null;
    if (layout) {
      void document.body.offsetHeight;
      end = performance.now();
    }
    if (i >= warmup) times.push(end - start);
  }
  return times;
}

// Runs in the page: the same lists built with nothing but DOM calls and ready-made texts.
async function timeBareBuild({ runs, warmup }) {
  const state = window.__bench.fresh().state;
  const rows = state.clients.map((c) => [c.browser[0], c.label, `${c.count} bookmarks · In sync`]);
  const entries = state.log.slice(-60).reverse().map(([secs, text]) => [String(secs), text]);
  const make = (tag, text) => {
    const e = document.createElement(tag);
    if (text !== undefined) e.textContent = text;
    return e;
  };
  const times = [];
  for (let i = 0; i < warmup + runs; i++) {
    const start = performance.now();
    document.getElementById("clients").replaceChildren(
      ...rows.map(([letter, name, line]) => {
        const li = make("li");
        const body = make("div");
        body.append(make("div", name), make("div", line));
        const toggle = make("input");
        toggle.type = "checkbox";
        li.append(make("div", letter), body, toggle, make("button", "×"));
        return li;
      })
    );
    document.getElementById("log").replaceChildren(
      ...entries.map(([time, text]) => {
        const li = make("li");
        li.append(make("time", time), make("span", text));
        return li;
      })
    );
    if (i >= warmup) times.push(performance.now() - start);
  }
  return times;
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const p90 = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length * 0.9)];
const ms = (x) => `${x.toFixed(3)} ms`;

const server = await serveUi();
const browser = await launch();
try {
  const page = await (await browser.newContext({ viewport: { width: 980, height: 700 } })).newPage();
  await page.addInitScript(benchBridge, { clients: 50, logEntries: 300 });
  await page.goto(server.url);
  await page.waitForFunction(() => document.querySelectorAll("#clients > li").length === 50);

  const script = await page.evaluate(timeRedraws, { runs: RUNS, warmup: WARMUP, layout: false });
  const withLayout = await page.evaluate(timeRedraws, { runs: RUNS, warmup: WARMUP, layout: true });
  const drawn = await page.evaluate(() => [
    document.querySelectorAll("#clients > li").length,
    document.querySelectorAll("#log > li").length,
  ]);
  const bare = await page.evaluate(timeBareBuild, { runs: RUNS, warmup: WARMUP });

  console.log(`page redraw, 50 browsers and 300 log entries (${drawn[0]} rows, ${drawn[1]} log lines drawn), ${RUNS} runs`);
  console.log(`  answers to rebuilt DOM:      median ${ms(median(script))}, p90 ${ms(p90(script))}`);
  console.log(`  with style and layout:       median ${ms(median(withLayout))}, p90 ${ms(p90(withLayout))}`);
  console.log(`  bare DOM build, same rows:   median ${ms(median(bare))}`);
  console.log(`  ratio redraw / bare build:   ${(median(script) / median(bare)).toFixed(2)}x`);
} finally {
  await browser.close();
  await server.close();
}
