// The page opened in a plain browser: no bridge, the preview backend's sample states.
import { describe, it, before, after, afterEach } from "node:test";
import assert from "node:assert/strict";
import { PageRig, snapshot } from "./harness.mjs";

const EXT_WHY = {
  en: "Wendle reads and writes bookmarks through a small free extension. Install it in each browser you want to sync (Chrome, Edge, Firefox, Brave).",
  pt: "O Wendle lê e grava os favoritos por uma extensão pequena e grátis. Instale em cada navegador que você quer sincronizar (Chrome, Edge, Firefox, Brave).",
};
const STARTUP_WHY = {
  en: "So your bookmarks keep syncing after you restart, without opening Wendle by hand.",
  pt: "Para os favoritos continuarem sincronizando depois de reiniciar, sem abrir o Wendle na mão.",
};
const SYNC_SUB = {
  en: (ago) => `Last change synced ${ago}. Every change you make shows up in the others within seconds.`,
  pt: (ago) => `Última mudança sincronizada ${ago}. O que você muda num aparece nos outros em segundos.`,
};

// What each sample state shows, in both languages.
const SCENARIOS = {
  fresh: {
    mood: "wait",
    autostart: false,
    en: {
      head: "Let's connect your browsers",
      sub: "Add the free Wendle extension to two browsers and their bookmarks become one.",
      checks: [
        ["extension", false, "Wendle extension in your browsers", EXT_WHY.en, "Get the extension"],
        ["startup", false, "Start with Windows", STARTUP_WHY.en, "Turn on"],
      ],
      rows: [["No browser yet. Install the extension and it appears here by itself."]],
    },
    pt: {
      head: "Vamos ligar seus navegadores",
      sub: "Coloque a extensão grátis do Wendle em dois navegadores e os favoritos deles viram um só.",
      checks: [
        ["extension", false, "Extensão do Wendle nos navegadores", EXT_WHY.pt, "Instalar a extensão"],
        ["startup", false, "Iniciar com o Windows", STARTUP_WHY.pt, "Ligar"],
      ],
      rows: [["Nenhum navegador ainda. Instale a extensão e ele aparece aqui sozinho."]],
    },
  },
  one: {
    mood: "wait",
    autostart: true,
    en: {
      head: "One browser connected",
      sub: "Chrome is ready. Add the extension to one more browser to start syncing.",
      checks: [
        ["extension", false, "Wendle extension in your browsers", "Connected: Chrome. Add it to one more browser.", "Get the extension"],
        ["startup", true, "Start with Windows", STARTUP_WHY.en, null],
      ],
      rows: [["C", "Chrome", "412 bookmarks · Connecting…"]],
    },
    pt: {
      head: "Um navegador conectado",
      sub: "O Chrome está pronto. Coloque a extensão em mais um navegador para começar.",
      checks: [
        ["extension", false, "Extensão do Wendle nos navegadores", "Conectado: Chrome. Falta mais um navegador.", "Instalar a extensão"],
        ["startup", true, "Iniciar com o Windows", STARTUP_WHY.pt, null],
      ],
      rows: [["C", "Chrome", "412 favoritos · Conectando…"]],
    },
  },
  "setup-mac": {
    mood: "ok",
    autostart: true,
    en: {
      head: "412 bookmarks, the same in 2 browsers",
      sub: SYNC_SUB.en("1 min ago"),
      checks: [
        ["extension", true, "Wendle extension in your browsers", EXT_WHY.en, null],
        ["startup", true, "Open at login", STARTUP_WHY.en, null],
        ["disk", true, "Full Disk Access", "Safari keeps its bookmarks in a protected folder. Wendle needs this to read and update them.", null],
        ["accessibility", false, "Accessibility (Device Control & Data Access)", "Safari only sends to iCloud the changes made in its own window. Wendle uses this to make the change there, so your iPhone and iPad get it too.", "Open"],
        ["automation", false, "Automation of System Events", "Lets Wendle open Safari's Edit Bookmarks window for that iCloud step. macOS asks once.", "Allow"],
      ],
      rows: [
        ["C", "Chrome", "412 bookmarks · In sync · 1 min ago"],
        ["S", "Safari", "412 bookmarks · In sync · 1 min ago"],
      ],
    },
    pt: {
      head: "412 favoritos, iguais em 2 navegadores",
      sub: SYNC_SUB.pt("há 1 min"),
      checks: [
        ["extension", true, "Extensão do Wendle nos navegadores", EXT_WHY.pt, null],
        ["startup", true, "Abrir ao iniciar sessão", STARTUP_WHY.pt, null],
        ["disk", true, "Acesso Total ao Disco", "O Safari guarda os favoritos numa pasta protegida. O Wendle precisa disso para ler e atualizar.", null],
        ["accessibility", false, "Controle do Dispositivo e Acesso a Dados", "O Safari só manda para o iCloud o que muda na janela dele. O Wendle usa isso para fazer a mudança lá, e o iPhone e o iPad recebem também.", "Abrir"],
        ["automation", false, "Automação dos Eventos do Sistema", "Deixa o Wendle abrir a janela Editar Favoritos do Safari nesse passo do iCloud. O macOS pergunta uma vez.", "Permitir"],
      ],
      rows: [
        ["C", "Chrome", "412 favoritos · Sincronizado · há 1 min"],
        ["S", "Safari", "412 favoritos · Sincronizado · há 1 min"],
      ],
    },
  },
  synced: {
    mood: "ok",
    autostart: true,
    en: {
      head: "412 bookmarks, the same in 2 browsers",
      sub: SYNC_SUB.en("just now"),
      checks: [
        ["extension", true, "Wendle extension in your browsers", EXT_WHY.en, null],
        ["startup", true, "Start with Windows", STARTUP_WHY.en, null],
      ],
      rows: [
        ["C", "Chrome", "412 bookmarks · In sync · 1 min ago"],
        ["E", "Edge", "412 bookmarks · In sync · just now"],
      ],
    },
    pt: {
      head: "412 favoritos, iguais em 2 navegadores",
      sub: SYNC_SUB.pt("agora"),
      checks: [
        ["extension", true, "Extensão do Wendle nos navegadores", EXT_WHY.pt, null],
        ["startup", true, "Iniciar com o Windows", STARTUP_WHY.pt, null],
      ],
      rows: [
        ["C", "Chrome", "412 favoritos · Sincronizado · há 1 min"],
        ["E", "Edge", "412 favoritos · Sincronizado · agora"],
      ],
    },
  },
  held: {
    mood: "warn",
    autostart: true,
    en: {
      head: "A browser needs your OK",
      sub: "Many bookmarks disappeared at once in one browser. Nothing was deleted anywhere else.",
      held: [
        [
          "A browser needs your OK",
          "212 of 412 bookmarks disappeared from Chrome at once. That can be a mistake, a fresh profile or a sync hiccup.",
          "Put them back in Chrome",
          "Delete them everywhere",
        ],
      ],
      rows: [
        ["C", "Chrome", "200 bookmarks · Waiting for your OK"],
        ["E", "Edge", "412 bookmarks · In sync · 1 min ago"],
      ],
    },
    pt: {
      head: "Um navegador precisa do seu OK",
      sub: "Muitos favoritos sumiram de uma vez num navegador. Nada foi apagado nos outros.",
      held: [
        [
          "Um navegador precisa do seu OK",
          "212 de 412 favoritos sumiram do Chrome de uma vez. Pode ser engano, um perfil novo ou uma falha de sincronização.",
          "Devolver ao Chrome",
          "Apagar em todos",
        ],
      ],
      rows: [
        ["C", "Chrome", "200 favoritos · Esperando seu OK"],
        ["E", "Edge", "412 favoritos · Sincronizado · há 1 min"],
      ],
    },
  },
};

const LOG_TEXTS = [
  "Chrome: 1 added, 0 removed, 0 renamed, 0 folders reordered",
  "Edge: 37 added, 0 removed, 0 renamed, 0 folders reordered",
  "Edge connected",
  "Chrome connected",
  "Wendle started for the first time",
];

describe("preview backend", () => {
  const rig = new PageRig();
  before(() => rig.start());
  after(() => rig.stop());
  afterEach(() => rig.closePages());

  for (const [scenario, want] of Object.entries(SCENARIOS)) {
    for (const lang of ["en", "pt"]) {
      it(`shows the "${scenario}" sample in ${lang}`, async () => {
        const page = await rig.open({ query: `state=${scenario}${lang === "pt" ? "&lang=pt" : ""}` });
        const got = await snapshot(page);
        const words = want[lang];
        assert.equal(got.lang, lang === "pt" ? "pt-BR" : "en");
        assert.equal(got.head, words.head);
        assert.equal(got.sub, words.sub);
        assert.equal(got.mood, want.mood);
        const checks = got.checks.map((c) => [c.id, c.ok, c.name, c.line, c.button]);
        if (words.checks) assert.deepEqual(checks, words.checks);
        assert.equal(got.setupHidden, checks.every((c) => c[1]));
        assert.deepEqual(got.held, words.held || []);
        assert.equal(got.heldHidden, !words.held);
        assert.deepEqual(got.rows, words.rows);
        assert.deepEqual(
          got.log.map((entry) => entry[1]),
          LOG_TEXTS,
          "the log is English and newest first"
        );
        assert.equal(got.autostart, want.autostart);
        assert.equal(got.pause, lang === "pt" ? "Pausar" : "Pause syncing");
        assert.equal(got.version, lang === "pt" ? "Versão 0.1.0" : "Version 0.1.0");
        assert.deepEqual(page.problems, []);
      });
    }
  }

  it("falls back to the synced sample for an unknown name and to English for another language", async () => {
    const page = await rig.open({ query: "state=nonsense&lang=de" });
    const got = await snapshot(page);
    assert.equal(got.head, SCENARIOS.synced.en.head);
    assert.deepEqual(got.rows, SCENARIOS.synced.en.rows);
    assert.equal(got.lang, "en");
  });

  it("writes log times in the short style of the language", async () => {
    const en = await snapshot(await rig.open({ query: "state=synced" }));
    const pt = await snapshot(await rig.open({ query: "state=synced&lang=pt" }));
    // The browser's own locale is en-US here; Portuguese is always pt-BR.
    for (const [time] of en.log) assert.match(time, /^\d{1,2}\/\d{1,2}\/\d{2}, \d{1,2}:\d{2}\s[AP]M$/);
    for (const [time] of pt.log) assert.match(time, /^\d{2}\/\d{2}\/\d{4},? \d{2}:\d{2}$/);
  });

  it("leaves every command but the two reads without effect", async () => {
    const page = await rig.open({ query: "state=held" });
    const before = await snapshot(page);
    await page.getByRole("button", { name: "Put them back in Chrome" }).click();
    await page.getByRole("button", { name: "Pause syncing" }).click();
    await page.locator(".switch").first().click();
    await page.waitForTimeout(100);
    const after = await snapshot(page);
    assert.deepEqual(after.held, before.held);
    assert.equal(after.head, before.head);
    assert.equal(await page.locator(".switch").first().isChecked(), true, "redrawn from the sample");
    assert.deepEqual(page.problems, []);
  });
});
