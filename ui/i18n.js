// Every text of the page, in English and Brazilian Portuguese, and the lookup L.
// An entry is a text or a function of the lookup's arguments.
"use strict";

let LANG = "en";

// Grouped numbers and short dates follow the language: pt-BR, or the browser's own locale.
const FORMATS = new Map();
function formats() {
  let f = FORMATS.get(LANG);
  if (!f) {
    const locale = LANG === "pt" ? "pt-BR" : undefined;
    f = {
      num: new Intl.NumberFormat(locale),
      date: new Intl.DateTimeFormat(locale, { dateStyle: "short", timeStyle: "short" }),
    };
    FORMATS.set(LANG, f);
  }
  return f;
}

function num(n) {
  return formats().num.format(n);
}

// An out-of-range time would make Intl throw; such an entry shows no time instead.
function when(secs) {
  const d = new Date(secs * 1000);
  return Number.isNaN(d.getTime()) ? "" : formats().date.format(d);
}

// Placeholders, in argument order: sOne (label), hSync (bookmarks, enabled browsers),
// sSync and inSync (relative time), ck_extension_some (labels), links (bookmarks),
// heldText (label, gone, total), heldRestore and heldApply (label), version (version),
// ago (seconds).
const WORDS = {
  en: {
    brand: "Wendle Bookmark Sync",
    syncNow: "Sync now",
    pause: "Pause syncing",
    resume: "Resume syncing",
    hWaiting: "Let's connect your browsers",
    sWaiting: "Add the free Wendle extension to two browsers and their bookmarks become one.",
    hOne: "One browser connected",
    sOne: (b) => `${b} is ready. Add the extension to one more browser to start syncing.`,
    hSync: (n, b) => `${num(n)} bookmarks, the same in ${num(b)} browsers`,
    sSync: (ago) => `Last change synced ${ago}. Every change you make shows up in the others within seconds.`,
    hPaused: "Syncing is paused",
    sPaused: "Nothing is read or written until you resume.",
    hHeld: "A browser needs your OK",
    sHeld: "Many bookmarks disappeared at once in one browser. Nothing was deleted anywhere else.",
    setupTitle: "Finish setting up",
    setupLead: "A few steps, once. Each one turns green by itself when it's done.",
    open: "Open",
    allow: "Allow",
    turnOn: "Turn on",
    getIt: "Get the extension",
    done: "Done",
    ck_extension: "Wendle extension in your browsers",
    ck_extension_why: "Wendle reads and writes bookmarks through a small free extension. Install it in each browser you want to sync (Chrome, Edge, Firefox, Brave).",
    ck_extension_some: (list) => `Connected: ${list}. Add it to one more browser.`,
    ck_startup_win: "Start with Windows",
    ck_startup_mac: "Open at login",
    ck_startup_why: "So your bookmarks keep syncing after you restart, without opening Wendle by hand.",
    ck_disk: "Full Disk Access",
    ck_disk_why: "Safari keeps its bookmarks in a protected folder. Wendle needs this to read and update them.",
    ck_accessibility: "Accessibility",
    ck_accessibility_27: "Accessibility (Device Control & Data Access)",
    ck_accessibility_why: "Safari only sends to iCloud the changes made in its own window. Wendle uses this to make the change there, so your iPhone and iPad get it too.",
    ck_automation: "Automation of System Events",
    ck_automation_why: "Lets Wendle open Safari's Edit Bookmarks window for that iCloud step. macOS asks once.",
    browsers: "Browsers",
    noClients: "No browser yet. Install the extension and it appears here by itself.",
    inSync: (ago) => `In sync · ${ago}`,
    connecting: "Connecting…",
    off: "Off",
    waitingYou: "Waiting for your OK",
    links: (n) => `${num(n)} bookmarks`,
    rename: "Rename",
    remove: "Remove",
    heldText: (b, gone, total) => `${gone} of ${total} bookmarks disappeared from ${b} at once. That can be a mistake, a fresh profile or a sync hiccup.`,
    heldApply: "Delete them everywhere",
    heldRestore: (b) => `Put them back in ${b}`,
    activity: "Activity",
    backups: "Open backups",
    noLog: "Nothing yet.",
    autostartWin: "Start with Windows",
    autostartMac: "Open at login",
    version: (v) => `Version ${v}`,
    ago: (s) =>
      s < 60 ? "just now"
      : s < 3600 ? `${Math.floor(s / 60)} min ago`
      : s < 86400 ? `${Math.floor(s / 3600)} h ago`
      : `${Math.floor(s / 86400)} days ago`,
  },
  pt: {
    brand: "Wendle Bookmark Sync",
    syncNow: "Sincronizar agora",
    pause: "Pausar",
    resume: "Retomar",
    hWaiting: "Vamos ligar seus navegadores",
    sWaiting: "Coloque a extensão grátis do Wendle em dois navegadores e os favoritos deles viram um só.",
    hOne: "Um navegador conectado",
    sOne: (b) => `O ${b} está pronto. Coloque a extensão em mais um navegador para começar.`,
    hSync: (n, b) => `${num(n)} favoritos, iguais em ${num(b)} navegadores`,
    sSync: (ago) => `Última mudança sincronizada ${ago}. O que você muda num aparece nos outros em segundos.`,
    hPaused: "Sincronização pausada",
    sPaused: "Nada é lido nem gravado até você retomar.",
    hHeld: "Um navegador precisa do seu OK",
    sHeld: "Muitos favoritos sumiram de uma vez num navegador. Nada foi apagado nos outros.",
    setupTitle: "Termine a configuração",
    setupLead: "Poucos passos, uma vez só. Cada um fica verde sozinho quando estiver pronto.",
    open: "Abrir",
    allow: "Permitir",
    turnOn: "Ligar",
    getIt: "Instalar a extensão",
    done: "Pronto",
    ck_extension: "Extensão do Wendle nos navegadores",
    ck_extension_why: "O Wendle lê e grava os favoritos por uma extensão pequena e grátis. Instale em cada navegador que você quer sincronizar (Chrome, Edge, Firefox, Brave).",
    ck_extension_some: (list) => `Conectado: ${list}. Falta mais um navegador.`,
    ck_startup_win: "Iniciar com o Windows",
    ck_startup_mac: "Abrir ao iniciar sessão",
    ck_startup_why: "Para os favoritos continuarem sincronizando depois de reiniciar, sem abrir o Wendle na mão.",
    ck_disk: "Acesso Total ao Disco",
    ck_disk_why: "O Safari guarda os favoritos numa pasta protegida. O Wendle precisa disso para ler e atualizar.",
    ck_accessibility: "Acessibilidade",
    ck_accessibility_27: "Controle do Dispositivo e Acesso a Dados",
    ck_accessibility_why: "O Safari só manda para o iCloud o que muda na janela dele. O Wendle usa isso para fazer a mudança lá, e o iPhone e o iPad recebem também.",
    ck_automation: "Automação dos Eventos do Sistema",
    ck_automation_why: "Deixa o Wendle abrir a janela Editar Favoritos do Safari nesse passo do iCloud. O macOS pergunta uma vez.",
    browsers: "Navegadores",
    noClients: "Nenhum navegador ainda. Instale a extensão e ele aparece aqui sozinho.",
    inSync: (ago) => `Sincronizado · ${ago}`,
    connecting: "Conectando…",
    off: "Desligado",
    waitingYou: "Esperando seu OK",
    links: (n) => `${num(n)} favoritos`,
    rename: "Renomear",
    remove: "Remover",
    heldText: (b, gone, total) => `${gone} de ${total} favoritos sumiram do ${b} de uma vez. Pode ser engano, um perfil novo ou uma falha de sincronização.`,
    heldApply: "Apagar em todos",
    heldRestore: (b) => `Devolver ao ${b}`,
    activity: "Atividade",
    backups: "Abrir backups",
    noLog: "Nada ainda.",
    autostartWin: "Iniciar com o Windows",
    autostartMac: "Abrir ao iniciar sessão",
    version: (v) => `Versão ${v}`,
    ago: (s) =>
      s < 60 ? "agora"
      : s < 3600 ? `há ${Math.floor(s / 60)} min`
      : s < 86400 ? `há ${Math.floor(s / 3600)} h`
      : `há ${Math.floor(s / 86400)} dias`,
  },
};

function L(key, ...args) {
  const own = (table) => table && Object.prototype.hasOwnProperty.call(table, key);
  const entry = own(WORDS[LANG]) ? WORDS[LANG][key] : own(WORDS.en) ? WORDS.en[key] : key;
  return typeof entry === "function" ? entry(...args) : entry;
}
