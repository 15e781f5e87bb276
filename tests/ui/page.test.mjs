// The page against a stand-in of the program's bridge: what it draws from a state, and
// which commands it sends for each action.
import { describe, it, before, after, afterEach, beforeEach } from "node:test";
import assert from "node:assert/strict";
import {
  PageRig,
  actions,
  calls,
  client,
  nowSecs,
  redraw,
  snapshot,
  text,
  texts,
  uiState,
} from "./harness.mjs";

const rig = new PageRig();
before(() => rig.start());
after(() => rig.stop());
afterEach(() => rig.closePages());

const open = (state, { checks = [], bridge = {}, ...options } = {}) =>
  rig.open({ bridge: { state, checks, ...bridge }, ...options });

const getStates = async (page) => (await calls(page, "get_state")).length;
const waitForGetStates = (page, n) =>
  page.waitForFunction((k) => window.__fake.calls.filter(([c]) => c === "get_state").length >= k, n);

describe("headline", () => {
  const cases = (t) => [
    {
      name: "paused wins over a held deletion",
      state: { paused: true, clients: [client("a", { pending: [9, 10] }), client("b")] },
      head: "Syncing is paused",
      sub: "Nothing is read or written until you resume.",
      mood: "paused",
    },
    {
      name: "a held deletion",
      state: { links: 5, clients: [client("a"), client("b", { pending: [9, 10] })] },
      head: "A browser needs your OK",
      sub: "Many bookmarks disappeared at once in one browser. Nothing was deleted anywhere else.",
      mood: "warn",
    },
    {
      name: "enabled browsers counted, latest sync over all of them, grouped digits",
      state: {
        links: 12345,
        clients: [
          client("a", { last_sync: t - 7200 }),
          client("b", { last_sync: null }),
          client("c", { enabled: false, last_sync: t - 130 }),
        ],
      },
      head: "12,345 bookmarks, the same in 2 browsers",
      sub: "Last change synced 2 min ago. Every change you make shows up in the others within seconds.",
      mood: "ok",
    },
    {
      name: "a sync ahead of the clock",
      state: { links: 3, clients: [client("a", { last_sync: t + 500 }), client("b", { last_sync: 5 })] },
      head: "3 bookmarks, the same in 2 browsers",
      sub: "Last change synced just now. Every change you make shows up in the others within seconds.",
      mood: "ok",
    },
    {
      name: "in Portuguese with pt-BR digits",
      state: { pt: true, links: 12345, clients: [client("a"), client("b")] },
      head: "12.345 favoritos, iguais em 2 navegadores",
      sub: "Última mudança sincronizada há 1 min. O que você muda num aparece nos outros em segundos.",
      mood: "ok",
    },
    {
      name: "two browsers, only one enabled",
      state: { clients: [client("a"), client("b", { enabled: false })] },
      head: "Let's connect your browsers",
      sub: "Add the free Wendle extension to two browsers and their bookmarks become one.",
      mood: "wait",
    },
    {
      name: "two enabled browsers that never synced",
      state: { clients: [client("a", { last_sync: null }), client("b", { last_sync: null })] },
      head: "Let's connect your browsers",
      sub: "Add the free Wendle extension to two browsers and their bookmarks become one.",
      mood: "wait",
    },
    {
      name: "one browser, switched off",
      state: { clients: [client("a", { label: "Work laptop", enabled: false })] },
      head: "One browser connected",
      sub: "Work laptop is ready. Add the extension to one more browser to start syncing.",
      mood: "wait",
    },
    {
      name: "no browser",
      state: {},
      head: "Let's connect your browsers",
      sub: "Add the free Wendle extension to two browsers and their bookmarks become one.",
      mood: "wait",
    },
  ];

  it("follows the first rule that holds", async () => {
    const page = await open(uiState());
    for (const c of cases(nowSecs())) {
      await redraw(page, uiState(c.state));
      const got = await snapshot(page);
      assert.deepEqual([got.head, got.sub, got.mood], [c.head, c.sub, c.mood], c.name);
    }
    assert.deepEqual(page.problems, []);
  });

  it("offers resume and disables syncing while paused", async () => {
    const page = await open(uiState({ paused: true }));
    let got = await snapshot(page);
    assert.equal(got.pause, "Resume syncing");
    assert.equal(got.syncDisabled, true);
    await redraw(page, uiState());
    got = await snapshot(page);
    assert.equal(got.pause, "Pause syncing");
    assert.equal(got.syncDisabled, false);
  });

  it("switches every text, the document language and the dates when pt changes", async () => {
    const t = nowSecs();
    const state = uiState({ clients: [client("a")], log: [[t, "Chrome connected"]] });
    const page = await open(state);
    const en = await snapshot(page);
    await redraw(page, { ...state, pt: true });
    const pt = await snapshot(page);
    assert.equal(en.lang, "en");
    assert.equal(pt.lang, "pt-BR");
    assert.equal(await text(page, "[data-t=activity]"), "Atividade");
    assert.equal(await text(page, "[data-t=syncNow]"), "Sincronizar agora");
    assert.equal(pt.rows[0][2], "10 favoritos · Sincronizado · há 1 min");
    assert.equal(pt.log[0][1], "Chrome connected", "the log itself stays English");
    assert.notEqual(pt.log[0][0], en.log[0][0]);
    assert.match(pt.log[0][0], /^\d{2}\/\d{2}\/\d{4}/);
    assert.equal(pt.autostartLabel, "Abrir ao iniciar sessão");
    assert.equal(pt.version, "Versão 0.1.0");
  });
});

describe("setup checklist", () => {
  const FIVE = (ok, detail = []) => [
    { id: "extension", ok: ok.extension ?? false, detail },
    { id: "startup", ok: ok.startup ?? false, detail: [] },
    { id: "disk", ok: ok.disk ?? false, detail: [] },
    { id: "accessibility", ok: ok.accessibility ?? false, detail: [] },
    { id: "automation", ok: ok.automation ?? false, detail: [] },
  ];

  it("names, lines and buttons of every check", async () => {
    const page = await open(uiState({ macos: 26 }), { checks: FIVE({ disk: true }) });
    const got = await snapshot(page);
    assert.equal(got.setupHidden, false);
    assert.deepEqual(
      got.checks.map((c) => [c.id, c.ok, c.name, c.button]),
      [
        ["extension", false, "Wendle extension in your browsers", "Get the extension"],
        ["startup", false, "Open at login", "Turn on"],
        ["disk", true, "Full Disk Access", null],
        ["accessibility", false, "Accessibility", "Open"],
        ["automation", false, "Automation of System Events", "Allow"],
      ]
    );
    assert.deepEqual(
      await page.locator("#checks .mark").evaluateAll((marks) => marks.map((m) => m.getAttribute("aria-label"))),
      ["", "", "Done", "", ""]
    );

    await redraw(page, uiState({ macos: 27, mac: false }));
    const later = await snapshot(page);
    assert.equal(later.checks[1].name, "Start with Windows");
    assert.equal(later.checks[3].name, "Accessibility (Device Control & Data Access)");
  });

  it("names the one connected browser, else explains the extension", async () => {
    const why =
      "Wendle reads and writes bookmarks through a small free extension. Install it in each browser you want to sync (Chrome, Edge, Firefox, Brave).";
    const page = await open(uiState());
    for (const [detail, line] of [
      [["Work laptop"], "Connected: Work laptop. Add it to one more browser."],
      [[], why],
      [["Chrome", "Edge"], why],
    ]) {
      await redraw(page, undefined, [{ id: "extension", ok: false, detail }]);
      assert.equal((await snapshot(page)).checks[0].line, line, JSON.stringify(detail));
    }
  });

  it("shows the key itself for a check it has no text for", async () => {
    const page = await open(uiState(), { checks: [{ id: "mystery", ok: false, detail: [] }] });
    const [c] = (await snapshot(page)).checks;
    assert.deepEqual([c.name, c.line, c.button], ["ck_mystery", "ck_mystery_why", "Open"]);
  });

  it("hides itself when every check is done", async () => {
    const done = FIVE({ extension: true, startup: true, disk: true, accessibility: true, automation: true });
    const page = await open(uiState(), { checks: done });
    assert.equal((await snapshot(page)).setupHidden, true);
    await redraw(page, undefined, FIVE({ extension: true }));
    assert.equal((await snapshot(page)).setupHidden, false);
    assert.equal(await page.locator("#setup").isVisible(), true);
  });

  it("opens the extension page that open_check answers, then checks again", async () => {
    const url = "https://wendle.example/extension";
    const page = await open(uiState(), {
      checks: FIVE({}),
      bridge: { answers: { open_check: url } },
    });
    const before = await getStates(page);
    await page.getByRole("button", { name: "Get the extension" }).click();
    await page.clock.runFor(1500);
    await waitForGetStates(page, before + 1);
    assert.deepEqual(await actions(page), [
      ["open_check", { id: "extension" }],
      ["open_url", { url }],
    ]);
  });

  it("opens nothing more for a check answered with null, and nothing at all when it fails", async () => {
    for (const fail of [{}, { open_check: "no such pane" }]) {
      const page = await open(uiState(), { checks: FIVE({}), bridge: { fail } });
      const n = await getStates(page);
      await page.getByRole("button", { name: "Allow" }).click();
      await page.clock.runFor(1400);
      assert.equal(await getStates(page), n, "no redraw before 1.5 s");
      await page.clock.runFor(200);
      assert.equal(await getStates(page), fail.open_check ? n : n + 1, JSON.stringify(fail));
      assert.deepEqual(await actions(page), [["open_check", { id: "automation" }]]);
    }
  });
});

describe("held deletions", () => {
  const state = uiState({
    clients: [
      client("a", { label: "Home", pending: [212, 412] }),
      client("b", { label: "Work" }),
      client("c", { label: "Laptop", pending: [7, 9], browser: "Edge" }),
    ],
  });

  it("one card per held browser, in list order, naming it only on the restore button", async () => {
    const page = await open(state);
    const got = await snapshot(page);
    assert.equal(got.heldHidden, false);
    assert.deepEqual(got.held, [
      [
        "A browser needs your OK",
        "212 of 412 bookmarks disappeared from Home at once. That can be a mistake, a fresh profile or a sync hiccup.",
        "Put them back in Home",
        "Delete them everywhere",
      ],
      [
        "A browser needs your OK",
        "7 of 9 bookmarks disappeared from Laptop at once. That can be a mistake, a fresh profile or a sync hiccup.",
        "Put them back in Laptop",
        "Delete them everywhere",
      ],
    ]);
    assert.deepEqual(
      await page.locator(".held-card button").evaluateAll((b) => b.map((x) => x.className)),
      ["primary", "danger", "primary", "danger"]
    );
    await redraw(page, uiState({ clients: [client("b")] }));
    assert.equal((await snapshot(page)).heldHidden, true);
  });

  it("restores or confirms the browser of the card, then redraws", async () => {
    const page = await open(state);
    let n = await getStates(page);
    await page.getByRole("button", { name: "Put them back in Laptop" }).click();
    await waitForGetStates(page, n + 1);
    n = await getStates(page);
    await page.locator(".held-card").first().getByRole("button", { name: "Delete them everywhere" }).click();
    await waitForGetStates(page, n + 1);
    assert.deepEqual(await actions(page), [
      ["resolve", { id: "c", apply: false }],
      ["resolve", { id: "a", apply: true }],
    ]);
  });
});

describe("browser list", () => {
  const COLOURS = {
    chrome: "rgb(26, 115, 232)",
    edge: "rgb(12, 142, 232)",
    firefox: "rgb(232, 89, 12)",
    brave: "rgb(226, 73, 45)",
    safari: "rgb(10, 132, 255)",
    opera: "rgb(211, 28, 38)",
    vivaldi: "rgb(200, 36, 58)",
    other: "rgb(100, 116, 139)",
  };
  const rowsAt = (t) => [
    // browser, changes, letter, status line, colour, dim
    ["Chrome", { count: 1234 }, "C", "1,234 bookmarks · In sync · 1 min ago", COLOURS.chrome, false],
    ["firefox", { enabled: false }, "f", "10 bookmarks · Off", COLOURS.firefox, true],
    ["Edge", { enabled: false, pending: [5, 10] }, "E", "10 bookmarks · Waiting for your OK", COLOURS.edge, true],
    ["Brave", { last_sync: null }, "B", "10 bookmarks · Connecting…", COLOURS.brave, false],
    ["Safari", { last_sync: t - 2 * 86400 }, "S", "10 bookmarks · In sync · 2 days ago", COLOURS.safari, false],
    ["OPERA", { last_sync: t - 3 * 3600 }, "O", "10 bookmarks · In sync · 3 h ago", COLOURS.opera, false],
    ["Vivaldi", {}, "V", "10 bookmarks · In sync · 1 min ago", COLOURS.vivaldi, false],
    ["Netscape", {}, "N", "10 bookmarks · In sync · 1 min ago", COLOURS.other, false],
    ["Chrome Beta", {}, "C", "10 bookmarks · In sync · 1 min ago", COLOURS.other, false],
    ["", {}, "", "10 bookmarks · In sync · 1 min ago", COLOURS.other, false],
  ];
  it("draws a row per browser: letter, colour, name, status, dim when off", async () => {
    const ROWS = rowsAt(nowSecs());
    const clients = ROWS.map(([browser, changes], i) =>
      client(`id${i}`, { label: `Name ${i}`, browser, ...changes })
    );
    const page = await open(uiState({ clients }));
    const rows = await page.locator("#clients > li").evaluateAll((items) =>
      items.map((li) => ({
        letter: li.querySelector(".logo").textContent,
        colour: getComputedStyle(li.querySelector(".logo")).backgroundColor,
        name: li.querySelector(".c-name").textContent,
        status: li.querySelector(".c-body .muted").textContent,
        dim: li.classList.contains("dim"),
        opacity: getComputedStyle(li).opacity,
        on: li.querySelector(".switch").checked,
        switchLabel: li.querySelector(".switch").getAttribute("aria-label"),
        remove: [li.querySelector(".icon").textContent, li.querySelector(".icon").title, li.querySelector(".icon").getAttribute("aria-label")],
        nameTip: li.querySelector(".c-name").title,
      }))
    );
    assert.equal(rows.length, ROWS.length);
    rows.forEach((row, i) => {
      const [browser, changes, letter, status, colour, dim] = ROWS[i];
      const label = `Name ${i}`;
      assert.deepEqual(
        row,
        {
          letter,
          colour,
          name: label,
          status,
          dim,
          opacity: dim ? "0.6" : "1",
          on: changes.enabled !== false,
          switchLabel: label,
          remove: ["×", "Remove", `Remove ${label}`],
          nameTip: `${label}\nRename`,
        },
        `browser ${JSON.stringify(browser)}`
      );
    });
    await redraw(page, uiState());
    assert.deepEqual((await snapshot(page)).rows, [
      ["No browser yet. Install the extension and it appears here by itself."],
    ]);
  });

  it("switches a browser and redraws whether the program agreed or not", async () => {
    const page = await open(uiState({ clients: [client("a"), client("b", { enabled: false })] }), {
      bridge: { fail: { set_enabled: "unknown browser" } },
    });
    const n = await getStates(page);
    await page.locator(".switch").nth(1).click();
    await waitForGetStates(page, n + 1);
    await page.locator(".switch").nth(0).click();
    await waitForGetStates(page, n + 2);
    assert.deepEqual(await actions(page), [
      ["set_enabled", { id: "b", on: true }],
      ["set_enabled", { id: "a", on: false }],
    ]);
    assert.deepEqual(
      await page.locator(".switch").evaluateAll((s) => s.map((x) => x.checked)),
      [true, false],
      "the switches show the program's state again"
    );
  });

  it("forgets a browser and redraws only when the program answered", async () => {
    const page = await open(uiState({ clients: [client("a"), client("b")] }));
    const n = await getStates(page);
    await page.getByRole("button", { name: "Remove b" }).click();
    await waitForGetStates(page, n + 1);
    await page.evaluate(() => (window.__fake.fail.forget = "gone"));
    await page.getByRole("button", { name: "Remove a" }).click();
    await page.waitForTimeout(300);
    assert.equal(await getStates(page), n + 1);
    assert.deepEqual(await actions(page), [
      ["forget", { id: "b" }],
      ["forget", { id: "a" }],
    ]);
  });
});

describe("renaming in place", () => {
  const state = uiState({ clients: [client("a", { label: "Chrome" }), client("b", { label: "Edge" })] });
  const name = (page) => page.locator(".c-name").first();

  it("edits the whole name as plain text and sends it trimmed on Enter", async () => {
    const page = await open(state);
    await name(page).click();
    assert.deepEqual(
      await name(page).evaluate((e) => [
        e.isContentEditable,
        document.activeElement === e,
        getSelection().toString(),
        getComputedStyle(e).outlineWidth,
      ]),
      [true, true, "Chrome", "2px"]
    );
    const n = await getStates(page);
    await page.keyboard.type("  Work laptop  ");
    await page.keyboard.press("Enter");
    await waitForGetStates(page, n + 1);
    assert.deepEqual(await actions(page), [["rename", { id: "a", label: "Work laptop" }]]);
    assert.equal(await name(page).evaluate((e) => e.isContentEditable), false);
    assert.equal(await name(page).textContent(), "Chrome", "redrawn from the program's state");
  });

  it("sends the name when it loses the focus", async () => {
    const page = await open(state);
    await name(page).click();
    await page.keyboard.type("Home");
    await page.locator("#headline").click();
    assert.deepEqual(await actions(page), [["rename", { id: "a", label: "Home" }]]);
  });

  it("sends nothing for blanks or an unchanged name and shows the label again", async () => {
    const page = await open(state);
    for (const typed of ["   ", null, " Chrome "]) {
      await name(page).click();
      if (typed !== null) await page.keyboard.type(typed);
      await page.keyboard.press("Enter");
      assert.equal(await name(page).textContent(), "Chrome", JSON.stringify(typed));
      assert.equal(await name(page).evaluate((e) => e.isContentEditable), false);
    }
    assert.deepEqual(await actions(page), []);
  });

  it("holds every redraw while the name is edited", async () => {
    const page = await open(state);
    await name(page).click();
    await page.keyboard.type("Hal");
    const n = await getStates(page);
    await redraw(page, uiState({ paused: true, clients: [client("z")] }));
    assert.equal(await getStates(page), n, "not even asked for");
    assert.equal(await text(page, "#headline"), "0 bookmarks, the same in 2 browsers");
    assert.equal(await name(page).textContent(), "Hal");
    await page.keyboard.press("Enter");
    await redraw(page);
    assert.equal(await text(page, "#headline"), "Syncing is paused");
  });
});

describe("activity log", () => {
  it("shows the last 60 entries, newest first", async () => {
    const t = nowSecs();
    const log = Array.from({ length: 300 }, (_, i) => [t - 300 + i, `entry ${i}`]);
    const page = await open(uiState({ log }));
    const shown = await texts(page, "#log > li > span");
    assert.equal(shown.length, 60);
    assert.equal(shown[0], "entry 299");
    assert.equal(shown[59], "entry 240");
    assert.equal((await texts(page, "#log > li > time")).length, 60);
  });

  it("says so when there is nothing", async () => {
    const page = await open(uiState({ log: [] }));
    assert.deepEqual((await snapshot(page)).log, [["Nothing yet."]]);
    await redraw(page, uiState({ log: [], pt: true }));
    assert.deepEqual((await snapshot(page)).log, [["Nada ainda."]]);
  });
});

describe("actions", () => {
  it("sync now: spinner class until 1.6 s after the answer, then a redraw", async () => {
    const page = await open(uiState());
    const n = await getStates(page);
    await page.getByRole("button", { name: "Sync now" }).click();
    assert.equal(await page.evaluate(() => document.body.classList.contains("syncing")), true);
    assert.equal(
      await page.locator("#syncNow .spin").evaluate((e) => getComputedStyle(e).animationDuration),
      "0.7s"
    );
    await page.clock.runFor(1500);
    assert.equal(await page.evaluate(() => document.body.classList.contains("syncing")), true);
    await page.clock.runFor(200);
    assert.equal(await page.evaluate(() => document.body.classList.contains("syncing")), false);
    await waitForGetStates(page, n + 1);
    assert.deepEqual(await actions(page), [["sync_now", {}]]);
  });

  it("pause and resume follow the last state", async () => {
    const page = await open(uiState());
    await page.getByRole("button", { name: "Pause syncing" }).click();
    await redraw(page, uiState({ paused: true }));
    await page.getByRole("button", { name: "Resume syncing" }).click();
    assert.deepEqual(await actions(page), [
      ["set_paused", { on: true }],
      ["set_paused", { on: false }],
    ]);
  });

  it("pause does nothing before any state arrived", async () => {
    const page = await open(uiState(), { bridge: { fail: { get_state: "not yet" } }, wait: false });
    await page.waitForFunction(() => window.__fake.calls.length >= 2);
    await page.locator("#pause").click();
    assert.deepEqual(await actions(page), []);
  });

  it("backups opens the folder; the login checkbox sends its state and shows the program's", async () => {
    const page = await open(uiState({ autostart: true }), {
      bridge: { fail: { set_autostart: "no HOME" } },
    });
    await page.getByRole("button", { name: "Open backups" }).click();
    const n = await getStates(page);
    await page.getByLabel("Open at login").click();
    await waitForGetStates(page, n + 1);
    assert.equal(await page.getByLabel("Open at login").isChecked(), true);
    assert.deepEqual(await actions(page), [
      ["open_backups", {}],
      ["set_autostart", { on: false }],
    ]);
  });
});

describe("bridge", () => {
  it("listens for state, reads with empty arguments and shows the window after the first redraw", async () => {
    const page = await open(uiState({ clients: [client("a"), client("b")] }));
    await page.waitForFunction(() => window.__fake.shown.length > 0);
    const fake = await page.evaluate(() => ({
      shown: window.__fake.shown,
      listens: window.__fake.handlers.map(([name]) => name),
      reads: window.__fake.calls.slice(0, 2),
      mock: typeof window.mockInvoke,
    }));
    assert.deepEqual(fake.shown, [{ headline: "0 bookmarks, the same in 2 browsers", rows: 2 }]);
    assert.deepEqual(fake.listens, ["state"]);
    assert.deepEqual(fake.reads, [
      ["get_state", {}],
      ["get_checks", {}],
    ]);
    assert.equal(fake.mock, "undefined", "the preview backend stays out of the program");
    await redraw(page, uiState());
    assert.equal(await page.evaluate(() => window.__fake.shown.length), 1, "shown once");
  });

  it("before the first answer only the brand shows, and a failed first redraw never shows the window", async () => {
    const stalled = await open(uiState(), { bridge: { stall: ["get_checks"] }, wait: false });
    await stalled.waitForFunction(() => window.__fake.calls.length >= 2);
    const got = await snapshot(stalled);
    assert.deepEqual(
      [got.head, got.sub, got.pause, got.version, got.rows, got.log, got.setupHidden, got.heldHidden],
      ["", "", "", "", [], [], true, true]
    );
    assert.equal(await text(stalled, ".eyebrow"), "Wendle Bookmark Sync");

    const failed = await open(uiState(), { bridge: { fail: { get_checks: "broken" } }, wait: false });
    await failed.waitForFunction(() => window.__fake.calls.length >= 2);
    await failed.evaluate(() => (window.__fake.fail = {}));
    await redraw(failed);
    assert.equal(await text(failed, "#headline"), "Let's connect your browsers");
    assert.deepEqual(await failed.evaluate(() => window.__fake.shown), []);
  });
});

describe("an idle window", () => {
  let t;
  beforeEach(() => (t = nowSecs()));
  const synced = (changes = {}) =>
    uiState({
      links: 20,
      clients: [client("a", { last_sync: t - 95 }), client("b", { label: "Edge", last_sync: t - 95 })],
      log: [[t - 95, "Chrome: 1 added, 0 removed, 0 renamed, 0 folders reordered"]],
      ...changes,
    });
  const checks = [{ id: "startup", ok: false, detail: [] }];
  // Every change to the document from now on, recorded by a MutationObserver as the id of
  // the nearest element around it that has one.
  const watch = (page) =>
    page.evaluate(() => {
      window.__observer?.disconnect();
      window.__mutations = [];
      window.__observer = new MutationObserver((records) => {
        for (const r of records) {
          const e = r.target.nodeType === Node.ELEMENT_NODE ? r.target : r.target.parentElement;
          window.__mutations.push(e.closest("[id]")?.id || e.tagName.toLowerCase());
        }
      });
      window.__observer.observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
    });
  const mutations = (page) => page.evaluate(() => window.__mutations.length);
  const mutated = (page) => page.evaluate(() => [...new Set(window.__mutations)].sort());

  it("a redraw that finds nothing new touches nothing, and the clock still moves the times", async () => {
    const page = await open(synced(), { checks });
    await watch(page);
    // The event, then the 5 s interval; a browser's poll moves only its last_seen.
    await redraw(page, synced());
    await page.evaluate(() => window.__fake.state.clients.forEach((c) => (c.last_seen += 5)));
    const n = await getStates(page);
    await page.clock.runFor(5000);
    await waitForGetStates(page, n + 1);
    await redraw(page);
    assert.equal(await mutations(page), 0);

    // Past the next whole minute since the sync, the relative times are drawn again, and
    // only they: the headline's line and the browser rows.
    await page.clock.runFor(25000);
    await redraw(page);
    assert.deepEqual(await mutated(page), ["clients", "subline"]);
    const got = await snapshot(page);
    assert.match(got.sub, /^Last change synced 2 min ago\./);
    assert.equal(got.rows[0][2], "10 bookmarks · In sync · 2 min ago");

    // Anything the page shows that changed is drawn at once.
    for (const changed of [synced({ log: [[t, "Edge connected"]] }), synced({ pt: true }), synced({ links: 21 })]) {
      await watch(page);
      await redraw(page, changed);
      assert.ok((await mutations(page)) > 0, JSON.stringify(changed).slice(0, 80));
    }
    await watch(page);
    await redraw(page, undefined, [{ id: "startup", ok: true, detail: [] }]);
    assert.ok((await mutations(page)) > 0, "a check that was done");
    assert.deepEqual(page.problems, []);
  });

  it("the sway plays only while the window is focused and visible, held where it stands", async () => {
    const page = await open(synced());
    const fringe = () =>
      page.locator(".fringe").evaluate((e) => {
        const [a] = e.getAnimations();
        return {
          state: getComputedStyle(e).animationPlayState,
          playing: a ? a.playState : null,
          time: a ? a.currentTime : null,
          willChange: getComputedStyle(e).willChange,
        };
      });
    const after = (ms) => page.evaluate((d) => new Promise((r) => setTimeout(r, d)), ms);
    const running = await fringe();
    assert.deepEqual([running.state, running.playing, running.willChange], ["running", "running", "transform"]);

    // The page's own clock is faked; the animations run on the real one.
    await page.clock.resume();
    for (const [name, away, back] of [
      ["blur", () => window.dispatchEvent(new Event("blur")), () => window.dispatchEvent(new Event("focus"))],
      [
        "hidden",
        () => {
          Object.defineProperty(document, "visibilityState", { configurable: true, get: () => "hidden" });
          document.dispatchEvent(new Event("visibilitychange"));
        },
        () => {
          delete document.visibilityState;
          document.dispatchEvent(new Event("visibilitychange"));
        },
      ],
    ]) {
      await page.evaluate(away);
      const paused = await fringe();
      await after(300);
      const later = await fringe();
      assert.deepEqual([paused.state, paused.playing], ["paused", "paused"], name);
      assert.equal(later.time, paused.time, `${name}: the fringe holds its angle`);
      await page.evaluate(back);
      const resumed = await fringe();
      await after(300);
      assert.deepEqual([resumed.state, resumed.playing], ["running", "running"], `${name} over`);
      assert.ok((await fringe()).time > resumed.time, `${name} over: the sway goes on`);
    }

    // Hidden and unfocused at once: only both back let it play again.
    await page.evaluate(() => {
      Object.defineProperty(document, "visibilityState", { configurable: true, get: () => "hidden" });
      document.dispatchEvent(new Event("visibilitychange"));
      window.dispatchEvent(new Event("blur"));
      delete document.visibilityState;
      document.dispatchEvent(new Event("visibilitychange"));
    });
    assert.equal((await fringe()).state, "paused", "visible again but not focused");
    assert.deepEqual(page.problems, []);
  });
});
