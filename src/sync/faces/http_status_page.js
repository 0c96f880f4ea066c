// The status page's own script: keeps the server-written table up to date from /api/v1/status
// every few seconds, without a reload, and filters its rows. Every text from the sync goes in
// through textContent, never as markup.
"use strict";

(function () {
  const PERIOD_MS = 3000;
  const table = document.getElementById("displays");
  const body = table.tBodies[0];
  const counts = document.getElementById("counts");
  const changes = document.getElementById("changes");
  const freshness = document.getElementById("freshness");
  const pcClock = document.getElementById("pc-clock");
  const filter = document.getElementById("filter");
  const worstFirst = table.dataset.worstFirst.split(" ");
  // The sync's clock minus this browser's, from the moment the page was served: ages are the
  // sync's, whatever this machine's clock says.
  const skew = Number(table.dataset.now) - Date.now() / 1000;
  const rows = new Map();
  let lastStates = new Map();

  function now() {
    return Date.now() / 1000 + skew;
  }

  function ago(at) {
    const seconds = Math.max(0, now() - at);
    if (seconds < 120) return Math.floor(seconds) + " s ago";
    if (seconds < 7200) return Math.floor(seconds / 60) + " min ago";
    if (seconds < 2 * 86400) return Math.floor(seconds / 3600) + " h ago";
    return Math.floor(seconds / 86400) + " d ago";
  }

  function signed(value, digits, unit) {
    return (value >= 0 ? "+" : "-") + Math.abs(value).toFixed(digits) + " " + unit;
  }

  function cells(d) {
    const report = d.last_report;
    const set = d.last_set;
    return [
      d.line,
      d.state,
      report ? signed(report.offset_s * 1000, 1, "ms") : "\u2013",
      d.drift_ppm === null ? "\u2013" : signed(d.drift_ppm, 2, "ppm"),
      set ? ago(set.at) + " (" + set.reason + ")" : "never",
      report ? ago(report.at) : "none",
    ];
  }

  function makeRow(name) {
    const row = document.createElement("tr");
    const head = document.createElement("th");
    head.scope = "row";
    head.textContent = name;
    row.appendChild(head);
    for (let i = 0; i < 6; i++) {
      const cell = document.createElement("td");
      if (i === 1) {
        cell.appendChild(document.createElement("span")).className = "state";
      }
      if (i === 2 || i === 3) cell.className = "number";
      row.appendChild(cell);
    }
    row.dataset.name = name;
    return row;
  }

  function fill(row, d) {
    const texts = cells(d);
    for (let i = 0; i < texts.length; i++) {
      const cell = row.cells[i + 1];
      const target = i === 1 ? cell.firstElementChild : cell;
      if (target.textContent !== texts[i]) target.textContent = texts[i];
    }
    const wanted = "state-" + d.state;
    if (row.className !== wanted) row.className = wanted;
  }

  function matches(row) {
    const words = filter.value.trim().toLowerCase();
    return words === "" || row.textContent.toLowerCase().includes(words);
  }

  function applyFilter() {
    for (const row of rows.values()) {
      const hide = !matches(row);
      if (row.hidden !== hide) row.hidden = hide;
    }
  }

  function summary(displays) {
    let text = displays.length + (displays.length === 1 ? " display" : " displays");
    let separator = ": ";
    for (const state of worstFirst) {
      const n = displays.filter((d) => d.state === state).length;
      if (n > 0) {
        text += separator + n + " " + state;
        separator = ", ";
      }
    }
    return text;
  }

  function announce(displays) {
    const changed = [];
    const states = new Map();
    for (const d of displays) {
      states.set(d.name, d.state);
      const before = lastStates.get(d.name);
      if (before !== undefined && before !== d.state) changed.push(d.name + " is " + d.state);
    }
    lastStates = states;
    if (changed.length > 0) {
      const shown = changed.slice(0, 5).join("; ");
      changes.textContent = changed.length > 5 ? shown + "; and " + (changed.length - 5) + " more" : shown;
    }
  }

  function show(reply) {
    const displays = reply.displays;
    const rank = (d) => worstFirst.indexOf(d.state);
    const order = displays.map((d, i) => [rank(d), i, d]).sort((a, b) => a[0] - b[0] || a[1] - b[1]);
    const seen = new Set();
    let place = body.firstElementChild;
    for (const [, , d] of order) {
      seen.add(d.name);
      let row = rows.get(d.name);
      if (!row) {
        row = makeRow(d.name);
        rows.set(d.name, row);
        row.hidden = !matches(row);
      }
      fill(row, d);
      if (row !== place) {
        body.insertBefore(row, place);
      } else {
        place = place.nextElementSibling;
      }
    }
    for (const [name, row] of rows) {
      if (!seen.has(name)) {
        row.remove();
        rows.delete(name);
      }
    }
    const text = summary(displays);
    if (counts.textContent !== text) counts.textContent = text;
    const synced = reply.pc_clock_synchronised;
    pcClock.textContent =
      synced === null ? "not known to be synchronised" : synced ? "synchronised" : "not synchronised";
    pcClock.className = synced === null ? "pc-unknown" : synced ? "pc-synced" : "pc-unsynced";
    announce(displays);
    applyFilter();
    freshness.textContent = "Updated " + new Date().toLocaleTimeString() + "; every few seconds.";
    freshness.className = "";
  }

  async function update() {
    try {
      const answer = await fetch("/api/v1/status", { cache: "no-store" });
      if (!answer.ok) throw new Error("HTTP " + answer.status);
      show(await answer.json());
    } catch (error) {
      freshness.textContent =
        "Cannot reach the sync (" + error.message + "); the table shows what it last said.";
      freshness.className = "stale";
    } finally {
      window.setTimeout(update, PERIOD_MS);
    }
  }

  for (const row of body.rows) {
    rows.set(row.dataset.name, row);
    lastStates.set(row.dataset.name, row.className.replace(/^state-/, ""));
  }
  document.getElementById("filter-box").hidden = false;
  filter.addEventListener("input", applyFilter);
  window.setTimeout(update, PERIOD_MS);
})();
