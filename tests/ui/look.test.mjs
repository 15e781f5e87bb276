// The style sheet as the browser computes it: both colour schemes, the hero, the switch,
// the logo's moods, the narrow layout and reduced motion.
import { describe, it, before, after, afterEach } from "node:test";
import assert from "node:assert/strict";
import { PageRig, client, redraw, uiState } from "./harness.mjs";

const rig = new PageRig();
before(() => rig.start());
after(() => rig.stop());
afterEach(() => rig.closePages());

const CHECKS = [
  { id: "extension", ok: true, detail: ["a", "b"] },
  { id: "startup", ok: false, detail: [] },
];
const held = () =>
  uiState({
    links: 99,
    clients: [client("a", { pending: [9, 10] }), client("b", { enabled: false })],
    log: [[1700000000, "Wendle started for the first time"]],
  });
const open = (state, options = {}) => rig.open({ bridge: { state, checks: CHECKS }, ...options });

const styles = (page, selector, props, pseudo) =>
  page.locator(selector).first().evaluate(
    (e, [names, p]) => {
      const cs = getComputedStyle(e, p || null);
      return Object.fromEntries(names.map((n) => [n, cs.getPropertyValue(n)]));
    },
    [props, pseudo]
  );
const box = (page, selector) => page.locator(selector).first().boundingBox();

describe("colour schemes", () => {
  const PALETTE = {
    light: { paper: "rgb(247, 245, 240)", card: "rgb(255, 255, 255)", line: "rgb(228, 224, 214)", ink: "rgb(27, 34, 51)", muted: "rgb(93, 102, 121)" },
    dark: { paper: "rgb(16, 20, 28)", card: "rgb(23, 29, 41)", line: "rgb(40, 48, 68)", ink: "rgb(233, 236, 242)", muted: "rgb(154, 164, 184)" },
  };

  for (const scheme of ["light", "dark"]) {
    it(`${scheme}: page, cards and text; the hero keeps its navy and gold`, async () => {
      const page = await open(held(), { colorScheme: scheme });
      const p = PALETTE[scheme];
      assert.deepEqual(await styles(page, "body", ["background-color", "color", "font-size", "line-height", "margin-top"]), {
        "background-color": p.paper,
        color: p.ink,
        "font-size": "15px",
        "line-height": "22.5px",
        "margin-top": "0px",
      });
      assert.match((await styles(page, "body", ["font-family"]))["font-family"], /^"Segoe UI Variable Text", "Segoe UI", -apple-system, BlinkMacSystemFont, system-ui, sans-serif$/);
      assert.deepEqual(await styles(page, ".card:not(.setup)", ["background-color", "border-top-color", "border-top-width", "border-top-left-radius"]), {
        "background-color": p.card,
        "border-top-color": p.line,
        "border-top-width": "1px",
        "border-top-left-radius": "14px",
      });
      assert.deepEqual(await styles(page, ".card.setup", ["border-top-color", "border-top-width"]), {
        "border-top-color": "rgb(226, 169, 59)",
        "border-top-width": "2px",
      });
      assert.equal((await styles(page, "#version", ["color"])).color, p.muted);
      assert.equal((await styles(page, ".client", ["background-color"]))["background-color"], p.paper);

      const hero = await styles(page, ".hero", ["background-image", "color"]);
      assert.equal(hero.color, "rgb(244, 241, 234)");
      assert.match(hero["background-image"], /^radial-gradient\(120% 140% at 0% 0%, rgb\(29, 67, 120\) 0%, rgb\(19, 49, 92\) 45%, rgb\(12, 34, 66\) 100%\)$/);
      assert.deepEqual(await styles(page, ".eyebrow", ["color", "text-transform", "font-size", "letter-spacing", "font-weight"]), {
        color: "rgb(226, 169, 59)",
        "text-transform": "uppercase",
        "font-size": "12px",
        "letter-spacing": "1.68px",
        "font-weight": "600",
      });
      assert.deepEqual(await styles(page, "#syncNow", ["background-color", "color", "border-top-left-radius"]), {
        "background-color": "rgb(226, 169, 59)",
        color: "rgb(59, 42, 6)",
        "border-top-left-radius": "10px",
      });
      assert.equal((await styles(page, "#pause", ["color"])).color, "rgb(231, 236, 245)");
      assert.equal((await styles(page, "#subline", ["color"])).color, "rgb(205, 214, 230)");
      assert.deepEqual(await styles(page, ".held-card", ["background-color", "color", "border-top-color"]), {
        "background-color": "rgb(255, 247, 232)",
        color: "rgb(61, 43, 8)",
        "border-top-color": "rgb(242, 207, 141)",
      });
      assert.deepEqual(await styles(page, ".held-card .danger", ["color", "border-top-color", "background-color"]), {
        color: "rgb(185, 28, 28)",
        "border-top-color": "rgb(185, 28, 28)",
        "background-color": "rgba(0, 0, 0, 0)",
      });
      assert.deepEqual(page.problems, []);
    });
  }
});

describe("layout", () => {
  it("wide: a full-width hero lined up with the 880px middle, rows with their remove buttons", async () => {
    const page = await open(held(), { viewport: { width: 1280, height: 800 } });
    const width = await page.evaluate(() => document.documentElement.clientWidth);
    const hero = await box(page, ".hero");
    const card = await box(page, "#held");
    assert.equal(hero.x, 0);
    assert.equal(hero.width, await page.evaluate(() => window.innerWidth));
    assert.equal(card.width, 880);
    assert.equal(card.x, (width - 880) / 2);
    const padding = await styles(page, ".hero", ["padding-left", "padding-top", "padding-bottom", "flex-direction", "column-gap"]);
    assert.deepEqual(padding, {
      "padding-left": `${(await page.evaluate(() => window.innerWidth)) / 2 - 440}px`,
      "padding-top": "34px",
      "padding-bottom": "30px",
      "flex-direction": "row",
      "column-gap": "26px",
    });
    assert.equal((await box(page, ".ribbon")).width, 92);
    assert.equal((await styles(page, "#headline", ["font-size"]))["font-size"], "30px");
    assert.equal(await page.locator(".client .icon").first().isVisible(), true);
    const time = await box(page, "#log time");
    const entry = await box(page, "#log li > span");
    assert.equal(time.y, entry.y, "time beside the text");
    assert.equal(entry.x - time.x, 130 + 12);
    assert.equal(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth), true);
  });

  it("narrow: the hero stacks, rows drop the remove button, times stand above the text", async () => {
    const page = await open(held(), { viewport: { width: 600, height: 800 } });
    assert.deepEqual(await styles(page, ".hero", ["flex-direction", "align-items", "padding-top", "padding-left", "row-gap"]), {
      "flex-direction": "column",
      "align-items": "flex-start",
      "padding-top": "24px",
      "padding-left": "20px",
      "row-gap": "14px",
    });
    assert.equal((await box(page, ".ribbon")).width, 54);
    assert.equal((await styles(page, "#headline", ["font-size"]))["font-size"], "22px");
    assert.equal(await page.locator(".client .icon").first().isVisible(), false);
    assert.equal((await styles(page, ".client", ["grid-template-columns"]))["grid-template-columns"].split(" ").length, 3);
    assert.equal((await styles(page, ".c-body .muted", ["white-space"]))["white-space"], "normal");
    const time = await box(page, "#log time");
    const entry = await box(page, "#log li > span");
    assert.ok(time.y + time.height <= entry.y, "time above the text");
    const body = await box(page, ".check:not(.ok) .ck-body");
    const button = await box(page, ".check:not(.ok) button");
    assert.ok(button.y >= body.y + body.height, "button below the text");
    assert.equal(button.x, body.x);
    assert.equal(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth), true);
  });

  it("long names end in an ellipsis on one line when wide", async () => {
    const long = "x".repeat(400);
    const page = await open(uiState({ clients: [client("a", { label: "A", count: 1e15 }), client(long, { label: long })] }));
    const status = await styles(page, ".c-body .muted", ["white-space", "text-overflow", "overflow-x"]);
    assert.deepEqual(status, { "white-space": "nowrap", "text-overflow": "ellipsis", "overflow-x": "hidden" });
    assert.equal(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth), true);
  });
});

describe("texts from browsers that do not fit", () => {
  // Blanks and all: without the cut it would wrap over some 170 lines.
  const long = "Work laptop ".repeat(834).slice(0, 10000);
  // What a place shows of its text: its lines, whether it is cut, and its text and title,
  // with the long label written as "LONG" (an assertion on 10,000 characters reads badly).
  const places = (page) =>
    page.evaluate((label) => {
      const short = (text) => text.split(label).join("LONG");
      const lines = (e) => {
        const range = document.createRange();
        range.selectNodeContents(e);
        return new Set(Array.from(range.getClientRects(), (r) => Math.round(r.top))).size;
      };
      const one = (e) => ({
        lines: lines(e),
        cut: e.scrollWidth > e.clientWidth,
        text: short(e.textContent),
        title: short(e.title),
      });
      const all = (selector) => Array.from(document.querySelectorAll(selector)).map(one);
      return {
        rows: Array.from(document.querySelectorAll("#clients > li")).map((li) => li.getBoundingClientRect().height),
        names: all(".c-name"),
        held: all(".held-card p .cut"),
        restore: all(".held-card .primary .cut"),
        logRows: Array.from(document.querySelectorAll("#log > li")).map((li) => li.getBoundingClientRect().height),
        log: all("#log .cut"),
        checkLine: all(".check .muted .cut"),
        subline: all("#subline .cut"),
        overflow: document.documentElement.scrollWidth > window.innerWidth,
      };
    }, long);

  for (const [size, viewport] of [["wide", { width: 980, height: 700 }], ["narrow", { width: 600, height: 700 }]]) {
    it(`${size}: a 10,000-character name or log line takes one line as a short one does`, async () => {
      const state = uiState({
        clients: [client("short", { label: "Edge", pending: [5, 10] }), client("long", { label: long, pending: [5, 10] })],
        log: [[1700000000, "Edge connected"], [1700000001, long]],
      });
      const page = await rig.open({
        bridge: { state, checks: [{ id: "extension", ok: false, detail: [long] }] },
        viewport,
      });
      const got = await places(page);
      assert.equal(got.rows[1], got.rows[0], "row height");
      assert.equal(got.logRows[0], got.logRows[1], "log entry height");
      const [short, cut] = [got.names[0], got.names[1]];
      assert.deepEqual(short, { lines: 1, cut: false, text: "Edge", title: "Edge\nRename" });
      assert.deepEqual(cut, { lines: 1, cut: true, text: "LONG", title: "LONG\nRename" });
      const whole = { lines: 1, cut: true, text: "LONG", title: "LONG" };
      assert.deepEqual(got.held[1], whole, "held card text");
      assert.deepEqual(got.log[0], whole, "log line, newest first");
      assert.deepEqual(got.log[1], { lines: 1, cut: false, text: "Edge connected", title: "Edge connected" });
      assert.deepEqual(got.checkLine, [whole], "connected browsers");
      assert.deepEqual(got.restore[1], { ...whole, text: "Put them back in LONG", title: "Put them back in LONG" });
      assert.equal(got.overflow, false, "no sideways scrolling");

      await redraw(page, uiState({ clients: [client("long", { label: long })] }));
      assert.deepEqual((await places(page)).subline, [whole], "the headline's line");
      const subline = await page.locator("#subline").textContent();
      assert.ok(subline === `${long} is ready. Add the extension to one more browser to start syncing.`, "the line whole");
      assert.deepEqual(page.problems, []);
    });
  }
});

describe("controls", () => {
  it("the switch: a 44 x 26 pill whose knob moves 18px with a springy 0.2 s", async () => {
    const page = await open(held());
    const on = await styles(page, ".switch:checked", ["width", "height", "background-color", "transition-duration", "transition-timing-function"]);
    assert.deepEqual(on, {
      width: "44px",
      height: "26px",
      "background-color": "rgb(31, 138, 76)",
      "transition-duration": "0.2s",
      "transition-timing-function": "cubic-bezier(0.3, 1.4, 0.6, 1)",
    });
    assert.equal((await styles(page, ".switch:not(:checked)", ["background-color"]))["background-color"], "rgb(195, 201, 212)");
    const knobOn = await styles(page, ".switch:checked", ["transform", "width", "background-color", "transition-duration"], "::before");
    const knobOff = await styles(page, ".switch:not(:checked)", ["transform"], "::before");
    assert.deepEqual(knobOn, { transform: "matrix(1, 0, 0, 1, 18, 0)", width: "20px", "background-color": "rgb(255, 255, 255)", "transition-duration": "0.2s" });
    assert.equal(knobOff.transform, "none");
  });

  it("the logo and its moods", async () => {
    const page = await open(uiState({ clients: [client("a"), client("b")] }));
    const band = () => page.locator(".band").evaluate((e) => getComputedStyle(e).fill);
    const sway = () => page.locator(".fringe").evaluate((e) => [getComputedStyle(e).animationName, getComputedStyle(e).animationDuration]);
    assert.equal(await page.evaluate(() => document.body.dataset.mood), "ok");
    assert.deepEqual(await sway(), ["sway", "4.5s"]);
    assert.equal(await band(), "rgb(244, 241, 234)");
    assert.deepEqual(await styles(page, ".fringe", ["stroke", "stroke-width", "stroke-linecap", "transform-origin"]), {
      stroke: "rgb(226, 169, 59)",
      "stroke-width": "4px",
      "stroke-linecap": "round",
      "transform-origin": "60px 134px",
    });
    await page.evaluate(() => document.body.classList.add("syncing"));
    assert.deepEqual(await sway(), ["sway", "0.5s"]);
    await page.evaluate(() => document.body.classList.remove("syncing"));

    for (const [state, mood, fill, animation] of [
      [uiState({ clients: [client("a", { pending: [5, 6] })] }), "warn", "rgb(253, 231, 194)", "none"],
      [uiState({ paused: true }), "paused", "rgb(201, 207, 218)", "none"],
      [uiState(), "wait", "rgb(244, 241, 234)", "none"],
    ]) {
      await redraw(page, state);
      assert.equal(await page.evaluate(() => document.body.dataset.mood), mood);
      assert.equal(await band(), fill, mood);
      assert.equal((await sway())[0], animation, mood);
      await page.evaluate(() => document.body.classList.add("syncing"));
      assert.deepEqual(await sway(), ["sway", "0.5s"], `syncing sways whatever the mood (${mood})`);
      await page.evaluate(() => document.body.classList.remove("syncing"));
    }
  });

  it("a check that has just been done fills and pops its tick once", async () => {
    const page = await rig.open({ bridge: { state: uiState(), checks: [{ id: "startup", ok: false, detail: [] }] } });
    const mark = () =>
      page.locator(".check .mark").evaluate((e) => [
        e.closest(".check").className,
        getComputedStyle(e).animationName,
        getComputedStyle(e, "::after").animationName,
        getComputedStyle(e).backgroundColor,
      ]);
    assert.deepEqual(await mark(), ["check", "none", "none", "rgba(0, 0, 0, 0)"]);
    await redraw(page, undefined, [{ id: "startup", ok: true, detail: [] }]);
    assert.deepEqual((await mark()).slice(0, 3), ["check ok just", "mark-fill", "tick-pop"]);
    // Unchanged answers leave the mark as it is, so it does not play again ...
    await page.locator(".check .mark").evaluate((e) => (e.__seen = true));
    await redraw(page);
    assert.equal(await page.locator(".check .mark").evaluate((e) => e.__seen), true);
    // ... and the next drawing of the list shows it done and still.
    await redraw(page, undefined, [{ id: "startup", ok: true, detail: ["later"] }]);
    assert.deepEqual(await mark(), ["check ok", "none", "none", "rgb(31, 138, 76)"]);
  });
});

describe("reduced motion", () => {
  // Every element and pseudo-element, while everything that can move is on screen.
  const motion = (page) =>
    page.evaluate(() => {
      document.body.classList.add("syncing");
      const moving = [];
      for (const e of document.querySelectorAll("*"))
        for (const pseudo of [null, "::before", "::after"]) {
          const cs = getComputedStyle(e, pseudo);
          const times = [cs.animationDuration, cs.transitionDuration].join(",").split(",");
          if (times.some((t) => parseFloat(t) > 0) || cs.animationName !== "none")
            moving.push(`${e.tagName.toLowerCase()}.${e.getAttribute("class") || ""}${pseudo || ""}`);
        }
      return moving;
    });
  const state = () =>
    uiState({ clients: [client("a"), client("b")], log: [[1, "x"]] });
  const checks = [{ id: "startup", ok: false, detail: [] }];

  it("turns every animation and transition off", async () => {
    const still = await rig.open({ bridge: { state: state(), checks }, reducedMotion: "reduce" });
    await redraw(still, undefined, [{ id: "startup", ok: true, detail: [] }]);
    assert.deepEqual(await motion(still), []);

    const moving = await rig.open({ bridge: { state: state(), checks } });
    await redraw(moving, undefined, [{ id: "startup", ok: true, detail: [] }]);
    const names = await motion(moving);
    for (const part of ["path.fringe", "span.spin", "input.switch", "input.switch::before", "span.mark", "span.mark::after", "button.primary"])
      assert.ok(names.includes(part), `${part} moves without the request`);
  });
});
