// The table of texts and its lookup, as the page's own scripts hold them.
import { describe, it, before, after } from "node:test";
import assert from "node:assert/strict";
import { PageRig } from "./harness.mjs";

describe("texts", () => {
  const rig = new PageRig();
  let page;
  before(async () => {
    await rig.start();
    page = await rig.open({ query: "state=fresh" });
  });
  after(() => rig.stop());

  const lookup = (lang, key, ...args) =>
    page.evaluate(([l, k, a]) => {
      const was = LANG;
      LANG = l;
      try {
        return L(k, ...a);
      } finally {
        LANG = was;
      }
    }, [lang, key, args]);

  it("relative times step down to whole minutes, hours and days", async () => {
    const CASES = [
      [-3600, "just now", "agora"],
      [0, "just now", "agora"],
      [59, "just now", "agora"],
      [60, "1 min ago", "há 1 min"],
      [3599, "59 min ago", "há 59 min"],
      [3600, "1 h ago", "há 1 h"],
      [86399, "23 h ago", "há 23 h"],
      [86400, "1 days ago", "há 1 dias"],
      [10 * 86400 + 86399, "10 days ago", "há 10 dias"],
    ];
    for (const [secs, en, pt] of CASES) {
      assert.equal(await lookup("en", "ago", secs), en, `${secs} s`);
      assert.equal(await lookup("pt", "ago", secs), pt, `${secs} s`);
    }
  });

  it("groups digits by language", async () => {
    assert.equal(await lookup("en", "links", 1234567), "1,234,567 bookmarks");
    assert.equal(await lookup("pt", "links", 1234567), "1.234.567 favoritos");
    assert.equal(await lookup("pt", "hSync", 1000, 2), "1.000 favoritos, iguais em 2 navegadores");
  });

  it("falls back to English, then to the key itself", async () => {
    const got = await page.evaluate(() => {
      const was = LANG;
      const kept = WORDS.pt.hOne;
      LANG = "pt";
      delete WORDS.pt.hOne;
      try {
        return [L("hOne"), L("noSuchKey"), L("constructor"), L("__proto__"), L("toString"), L("heldApply", "Home")];
      } finally {
        WORDS.pt.hOne = kept;
        LANG = was;
      }
    });
    assert.deepEqual(got, ["One browser connected", "noSuchKey", "constructor", "__proto__", "toString", "Apagar em todos"]);
  });

  it("both languages hold the same keys, each a text or a function giving one", async () => {
    const table = await page.evaluate(() => {
      const shape = (lang) =>
        Object.fromEntries(
          Object.entries(WORDS[lang]).map(([k, v]) => [k, typeof v === "function" ? typeof v(1, 2, 3) : typeof v])
        );
      return { en: shape("en"), pt: shape("pt") };
    });
    assert.deepEqual(Object.keys(table.pt).sort(), Object.keys(table.en).sort());
    for (const lang of ["en", "pt"])
      for (const [key, kind] of Object.entries(table[lang])) assert.equal(kind, "string", `${lang}.${key}`);
  });
});
