// Keeps this profile's bookmarks bar and other bookmarks in step with Wendle: reports the whole
// tree to /v1/sync, takes over the tree of a "write" answer, and long-polls /v1/wait to learn
// when another browser changed something. An edit in this profile is reported at once.

const PORTS = [47811, 47812, 47813];
const HEADERS = { "X-Wendle": "1" };
const RETRY_MS = 1000;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// While this worker writes what it was told, the changes are its own, not the user's.
let writing = false;
// An edit came in since the last report began.
let edited = false;
// The running long poll, ended early by an edit.
let waiting = null;

function onEdit() {
  if (writing) return;
  edited = true;
  waiting?.abort();
}
for (const event of ["onCreated", "onRemoved", "onChanged", "onMoved", "onChildrenReordered"]) {
  chrome.bookmarks[event].addListener(onEdit);
}

async function clientId() {
  const { id } = await chrome.storage.local.get("id");
  if (id) return id;
  const fresh = `chromium-${crypto.randomUUID()}`;
  await chrome.storage.local.set({ id: fresh });
  return fresh;
}

async function findPort() {
  for (const port of PORTS) {
    try {
      const reply = await fetch(`http://127.0.0.1:${port}/v1/hello`, { headers: HEADERS });
      if (reply.ok && (await reply.json()).app === "wendle") return port;
    } catch {
      // Nothing there, or someone else: try the next port.
    }
  }
  return null;
}

// The two roots the report holds. Older versions have no folderType; their ids are fixed.
async function roots() {
  const [top] = await chrome.bookmarks.getTree();
  const find = (type, id) =>
    top.children.find((n) => n.folderType === type) ?? top.children.find((n) => n.id === id);
  return { bar: find("bookmarks-bar", "1"), other: find("other", "2") };
}

function toNode(item) {
  if (item.url !== undefined) return { t: item.title, u: item.url };
  return { t: item.title, c: (item.children ?? []).map(toNode) };
}

async function readTree() {
  const { bar, other } = await roots();
  return { bar: (bar.children ?? []).map(toNode), other: (other.children ?? []).map(toNode) };
}

async function createAll(parentId, nodes) {
  for (const node of nodes) {
    try {
      if (node.u !== undefined) {
        await chrome.bookmarks.create({ parentId, title: node.t, url: node.u });
      } else {
        const folder = await chrome.bookmarks.create({ parentId, title: node.t });
        await createAll(folder.id, node.c ?? []);
      }
    } catch (e) {
      // The browser refuses some addresses; the rest of the tree is still written.
      console.warn(`not stored: ${JSON.stringify(node)}: ${e.message}`);
    }
  }
}

async function writeTree(tree) {
  writing = true;
  try {
    const target = await roots();
    for (const key of ["bar", "other"]) {
      const root = target[key];
      for (const child of root.children ?? []) await chrome.bookmarks.removeTree(child.id);
      await createAll(root.id, tree[key] ?? []);
    }
  } finally {
    writing = false;
  }
}

async function sync(port, id) {
  const body = JSON.stringify({ id, browser: "Chromium", tree: await readTree() });
  const reply = await fetch(`http://127.0.0.1:${port}/v1/sync`, {
    method: "POST",
    headers: { ...HEADERS, "Content-Type": "application/json" },
    body,
  });
  if (!reply.ok) throw new Error(`sync answered ${reply.status}`);
  return reply.json();
}

async function run() {
  const id = await clientId();
  let port = null;
  for (;;) {
    try {
      port ??= await findPort();
      if (port === null) {
        await sleep(RETRY_MS);
        continue;
      }
      edited = false;
      let answer = await sync(port, id);
      while (answer.status === "write") {
        console.warn(`told to write at rev ${answer.rev}`);
        await writeTree(answer.tree);
        answer = await sync(port, id);
      }
      if (edited) continue;
      // Answers once the revision or the wake counter moved on, or after its time limit;
      // either way the next report follows. An edit ends it at once.
      waiting = new AbortController();
      try {
        const wait = await fetch(
          `http://127.0.0.1:${port}/v1/wait?rev=${answer.rev}&wake=${answer.wake}`,
          { headers: HEADERS, signal: waiting.signal },
        );
        if (!wait.ok) throw new Error(`wait answered ${wait.status}`);
      } catch (e) {
        if (e.name !== "AbortError") throw e;
      } finally {
        waiting = null;
      }
    } catch (e) {
      console.warn(`sync failed: ${e.message}`);
      port = null;
      await sleep(RETRY_MS);
    }
  }
}

// A listener keeps the worker started with the browser; the loop runs once per worker start.
chrome.runtime.onStartup.addListener(() => {});
run();
