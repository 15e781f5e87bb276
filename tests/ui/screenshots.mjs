// Screenshots of the page to look at: light and dark, wide and narrow, English and
// Portuguese, against the preview backend's samples (a held deletion, the macOS checklist).
//   node tests/ui/screenshots.mjs [folder]      (default: a new temporary folder)
import { mkdirSync, mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { launch, serveUi } from "./harness.mjs";

const out = process.argv[2] || mkdtempSync(join(tmpdir(), "wendle-shots-"));
mkdirSync(out, { recursive: true });

const server = await serveUi();
const browser = await launch();
try {
  for (const scenario of ["held", "setup-mac"])
    for (const scheme of ["light", "dark"])
      for (const [size, viewport] of [["wide", { width: 980, height: 700 }], ["narrow", { width: 600, height: 900 }]])
        for (const lang of ["en", "pt"]) {
          const context = await browser.newContext({ viewport, colorScheme: scheme, locale: "en-US" });
          const page = await context.newPage();
          await page.goto(`${server.url}?state=${scenario}&lang=${lang}`);
          await page.waitForFunction(() => document.getElementById("headline").textContent !== "");
          const file = join(out, `${scenario}-${scheme}-${size}-${lang}.png`);
          await page.screenshot({ path: file, fullPage: true, animations: "disabled" });
          console.log(file);
          await context.close();
        }
} finally {
  await browser.close();
  await server.close();
}
