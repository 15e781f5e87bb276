// Labels, browser names, log lines and check details come from browsers and files the
// program does not control: they must show as the characters they are.
import { describe, it, before, after, afterEach } from "node:test";
import assert from "node:assert/strict";
import { PageRig, actions, client, redraw, snapshot, uiState } from "./harness.mjs";

const EVIL = {
  label: `<img src=x onerror="alert('label');window.__pwned=1">`,
  browser: `Google "Chrome" <b>beta</b> 'x'`,
  id: `"><script>window.__pwned=2</script>`,
  log: `<script>window.__pwned=3</script><img src=y onerror="alert('log')">`,
  detail: `<svg onload="alert('detail')"></svg>`,
  check: `<i onmouseover=alert(1)>x</i>`,
  version: `<u>0.1.0</u>`,
};

const hostileState = () =>
  uiState({
    version: EVIL.version,
    clients: [
      client(EVIL.id, { label: EVIL.label, browser: EVIL.browser, pending: [5, 10] }),
      client("fox", { label: "Tab\tand  blanks", browser: "🦊 Fox" }),
      client("nul", { label: "\u202eright to left", browser: "chrome\u0000" }),
    ],
    log: [
      [1e30, EVIL.log],
      [-5, "<b>bold</b> &amp;"],
      ["soon", "plain"],
      "not an entry",
    ],
  });
const hostileChecks = [
  { id: "extension", ok: false, detail: [EVIL.detail] },
  { id: EVIL.check, ok: false, detail: [] },
];

describe("hostile texts", () => {
  const rig = new PageRig();
  before(() => rig.start());
  after(() => rig.stop());
  afterEach(() => rig.closePages());

  const open = () => rig.open({ bridge: { state: hostileState(), checks: hostileChecks } });

  it("shows markup as text, runs none of it and adds no element", async () => {
    const page = await open();
    const got = await snapshot(page);
    assert.deepEqual(got.rows[0], ["G", EVIL.label, "10 bookmarks · Waiting for your OK"]);
    assert.deepEqual(got.rows[1], ["🦊", "Tab\tand  blanks", "10 bookmarks · In sync · 1 min ago"]);
    assert.deepEqual(got.held, [
      [
        "A browser needs your OK",
        `5 of 10 bookmarks disappeared from ${EVIL.label} at once. That can be a mistake, a fresh profile or a sync hiccup.`,
        `Put them back in ${EVIL.label}`,
        "Delete them everywhere",
      ],
    ]);
    assert.deepEqual(
      got.checks.map((c) => [c.name, c.line]),
      [
        ["Wendle extension in your browsers", `Connected: ${EVIL.detail}. Add it to one more browser.`],
        [`ck_${EVIL.check}`, `ck_${EVIL.check}_why`],
      ]
    );
    assert.equal(got.version, `Version ${EVIL.version}`);
    assert.deepEqual(got.log, [
      ["", ""],
      ["", "plain"],
      [got.log[2][0], "<b>bold</b> &amp;"],
      ["", EVIL.log],
    ]);

    const dom = await page.evaluate(() => ({
      foreign: document.querySelectorAll("img, b, i, u, iframe, object, embed").length,
      svgs: document.querySelectorAll("svg").length,
      scripts: document.scripts.length,
      pwned: window.__pwned,
      attributes: [
        document.querySelector(".switch").getAttribute("aria-label"),
        document.querySelector(".icon").getAttribute("aria-label"),
        document.querySelector(".check").dataset.id,
        document.querySelectorAll(".check")[1].dataset.id,
      ],
    }));
    assert.deepEqual(dom, {
      foreign: 0,
      svgs: 1,
      scripts: 3,
      pwned: undefined,
      attributes: [EVIL.label, `Remove ${EVIL.label}`, "extension", EVIL.check],
    });
    await page.locator(".check").nth(1).hover();
    assert.deepEqual(page.problems, []);
  });

  it("builds logo classes that a browser name cannot break", async () => {
    const page = await open();
    const logos = await page.locator(".logo").evaluateAll((all) =>
      all.map((e) => [Array.from(e.classList), getComputedStyle(e).backgroundColor])
    );
    assert.equal(logos.length, 3);
    for (const [classes, colour] of logos) {
      assert.equal(classes.length, 2, classes.join(" "));
      assert.equal(classes[0], "logo");
      assert.match(classes[1], /^b-[a-z0-9-]*$/);
      assert.equal(colour, "rgb(100, 116, 139)", `${classes[1]} gets no colour of a known browser`);
    }
  });

  it("hands ids back unchanged and leaves an untouched hostile name alone", async () => {
    const page = await open();
    await page.getByRole("button", { name: `Put them back in ${EVIL.label}` }).click();
    await page.locator(".c-name").first().click();
    await page.keyboard.press("Enter");
    await page.getByRole("button", { name: `Remove ${EVIL.label}` }).click();
    assert.deepEqual(await actions(page), [
      ["resolve", { id: EVIL.id, apply: false }],
      ["forget", { id: EVIL.id }],
    ]);
    assert.equal(await page.locator(".c-name").first().textContent(), EVIL.label);
    assert.deepEqual(page.problems, []);
  });

  it("keeps the last drawing when an answer is not a state at all", async () => {
    const page = await open();
    const before = await snapshot(page);
    for (const bad of [null, "state", 42, []]) {
      await redraw(page, bad);
      assert.deepEqual(await snapshot(page), before, JSON.stringify(bad));
    }
    await redraw(page, uiState({ clients: [client("a", { label: EVIL.label })] }), "not a list");
    const got = await snapshot(page);
    assert.equal(got.sub, `${EVIL.label} is ready. Add the extension to one more browser to start syncing.`);
    assert.equal(got.setupHidden, true);
    assert.deepEqual(page.problems, []);
  });
});
