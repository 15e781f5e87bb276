// Preview backend: sample states for opening the page in a plain browser, e.g.
// index.html?state=held&lang=pt. Inside the program the bridge is there and this does nothing.
"use strict";

if (!window.__WENDLE__) {
  (function () {
    const query = new URLSearchParams(location.search);
    const scenario = query.get("state") || "synced";
    const pt = query.get("lang") === "pt";

    function client(t, id, label, browser, changes) {
      return Object.assign(
        {
          id,
          label,
          browser,
          enabled: true,
          count: 412,
          last_seen: t,
          last_sync: t - 95,
          pending: null,
        },
        changes
      );
    }

    function check(id, ok, detail) {
      return { id, ok, detail: detail || [] };
    }

    const SCENARIOS = {
      fresh: (t) => ({
        state: { links: 0, autostart: false },
        checks: [check("extension", false), check("startup", false)],
      }),
      one: (t) => ({
        state: { clients: [client(t, "a", "Chrome", "Chrome", { last_sync: null })] },
        checks: [check("extension", false, ["Chrome"]), check("startup", true)],
      }),
      "setup-mac": (t) => ({
        state: {
          mac: true,
          macos: 27,
          clients: [client(t, "a", "Chrome", "Chrome"), client(t, "b", "Safari", "Safari")],
        },
        checks: [
          check("extension", true, ["Chrome", "Safari"]),
          check("startup", true),
          check("disk", true),
          check("accessibility", false),
          check("automation", false),
        ],
      }),
      synced: (t) => ({
        state: {
          clients: [
            client(t, "a", "Chrome", "Chrome"),
            client(t, "b", "Edge", "Edge", { last_sync: t - 40 }),
          ],
        },
        checks: [check("extension", true), check("startup", true)],
      }),
      held: (t) => ({
        state: {
          clients: [
            client(t, "a", "Chrome", "Chrome", { pending: [212, 412], count: 200 }),
            client(t, "b", "Edge", "Edge"),
          ],
        },
        checks: [check("extension", true), check("startup", true)],
      }),
    };

    function sample() {
      const t = Math.floor(Date.now() / 1000);
      const make = Object.prototype.hasOwnProperty.call(SCENARIOS, scenario)
        ? SCENARIOS[scenario]
        : SCENARIOS.synced;
      const { state, checks } = make(t);
      const base = {
        clients: [],
        links: 412,
        paused: false,
        port: 47811,
        log: [
          [t - 3600, "Wendle started for the first time"],
          [t - 3500, "Chrome connected"],
          [t - 3400, "Edge connected"],
          [t - 3390, "Edge: 37 added, 0 removed, 0 renamed, 0 folders reordered"],
          [t - 95, "Chrome: 1 added, 0 removed, 0 renamed, 0 folders reordered"],
        ],
        pt,
        mac: false,
        macos: 0,
        autostart: true,
        version: "0.1.0",
      };
      return { state: Object.assign(base, state), checks };
    }

    window.mockInvoke = function (name) {
      if (name === "get_state") return Promise.resolve(sample().state);
      if (name === "get_checks") return Promise.resolve(sample().checks);
      return Promise.resolve(null);
    };

    window.mockListen = function () {
      return Promise.resolve(0);
    };
  })();
}
