// The report page: a table of every target that keeps only the rows on
// screen in the document (sort, filter), target sections made when opened
// from the inert blocks the page carries, a print view of the filtered
// rows' sections, 3D views opened on demand.
(function () {
  "use strict";
  var summary = JSON.parse(document.getElementById("quorel-summary").textContent);
  var rows = JSON.parse(document.getElementById("quorel-rows").textContent);
  var wrap = document.getElementById("table-wrap");
  var table = document.getElementById("targets");
  var tbody = table.querySelector("tbody");
  var headers = Array.prototype.slice.call(table.querySelectorAll("thead th"));
  // Each shown column: its place in a row's array, its type and kind.
  var columns = headers.map(function (th) {
    return { col: Number(th.dataset.col), numeric: th.dataset.type === "num", kind: th.className.replace("c-", "") };
  });
  // A row's array holds the summary TSV's fields: summary.fields names them.
  var FIELD = {};
  summary.fields.forEach(function (f, k) { FIELD[f[0]] = k; });
  var NAME = FIELD.target, MODEL = FIELD.model, STATUS = FIELD.status, ERROR = FIELD.error,
      LIST = FIELD.mutation_list, RMSD = FIELD.rmsd;
  var FOLD = 3;        // mutations shown in a table cell before "+k more"
  var PRINT_MAX = 500; // sections a print holds

  var order = new Array(rows.length);
  for (var i = 0; i < rows.length; i++) order[i] = i;
  var view = order.slice();  // the rows that pass the filter, in the sort's order
  var viewVersion = 0;

  // --- the table: only the rows in (or near) the scrolled window exist.
  var rowHeight = 0, BUFFER = 12, drawnFirst = -1, drawnCount = -1, drawnVersion = -1;
  function pad(height) {
    var tr = document.createElement("tr"), td = document.createElement("td");
    tr.className = "pad";
    td.colSpan = columns.length;
    td.style.height = height + "px";
    tr.appendChild(td);
    return tr;
  }
  function listCell(td, text, i) {
    if (text === "-") { td.textContent = text; return; }
    var items = text.split(" ");
    td.title = text;
    td.textContent = items.slice(0, FOLD).join(" ");
    if (items.length > FOLD) {
      var more = document.createElement("a");
      more.href = "#t" + i;
      more.className = "more";
      more.textContent = "+" + (items.length - FOLD) + " more";
      td.appendChild(document.createTextNode(" "));
      td.appendChild(more);
    }
  }
  function rowElement(i) {
    var r = rows[i], tr = document.createElement("tr");
    tr.dataset.i = i;
    if (r[STATUS] === "error") tr.className = "error";
    for (var k = 0; k < columns.length; k++) {
      var c = columns[k], td = document.createElement("td"), v = r[c.col];
      td.className = "c-" + c.kind;
      if (c.col === NAME) {
        var a = document.createElement("a");
        a.href = "#t" + i;
        a.textContent = v;
        td.title = v;
        td.appendChild(a);
      } else if (c.kind === "list" || c.kind === "fold") {
        listCell(td, v, i);
      } else if (c.col === ERROR && v !== "-") {
        // The cell starts with the reason: a name the row already shows is left out.
        var own = r[NAME] + ": ";
        td.textContent = v.indexOf(own) === 0 ? v.slice(own.length) : v;
        td.title = v;
      } else {
        td.textContent = v;
      }
      tr.appendChild(td);
    }
    return tr;
  }
  function render(force) {
    if (!rowHeight) {
      // One row measured: every row is one line of that height (CSS).
      tbody.textContent = "";
      if (rows.length) {
        var probe = rowElement(0);
        tbody.appendChild(probe);
        rowHeight = probe.getBoundingClientRect().height || 24;
        tbody.textContent = "";
      } else {
        rowHeight = 24;
      }
    }
    var first = Math.max(0, Math.floor(wrap.scrollTop / rowHeight) - BUFFER);
    var count = Math.min(view.length - first, Math.ceil(wrap.clientHeight / rowHeight) + 2 * BUFFER);
    if (count < 0) count = 0;
    if (!force && first === drawnFirst && count === drawnCount && drawnVersion === viewVersion) return;
    drawnFirst = first; drawnCount = count; drawnVersion = viewVersion;
    var frag = document.createDocumentFragment();
    if (first > 0) frag.appendChild(pad(first * rowHeight));
    for (var k = first; k < first + count; k++) frag.appendChild(rowElement(view[k]));
    var rest = view.length - first - count;
    if (rest > 0) frag.appendChild(pad(rest * rowHeight));
    tbody.textContent = "";
    tbody.appendChild(frag);
  }
  var scheduled = false;
  wrap.addEventListener("scroll", function () {
    if (scheduled) return;
    scheduled = true;
    requestAnimationFrame(function () { scheduled = false; render(false); });
  });
  window.addEventListener("resize", function () { render(false); });

  // --- sorting: each column's keys made once, on its first sort.
  var keyCache = {};
  function keysOf(c) {
    if (keyCache[c.col]) return keyCache[c.col];
    var keys = new Array(rows.length);
    for (var i = 0; i < rows.length; i++) {
      var v = rows[i][c.col];
      if (c.numeric) {
        var x = parseFloat(v);
        keys[i] = isNaN(x) ? null : x;
      } else {
        keys[i] = String(v).toLowerCase();
      }
    }
    return (keyCache[c.col] = keys);
  }
  function sortBy(c, dir) {
    var keys = keysOf(c);
    order.sort(function (a, b) {
      var x = keys[a], y = keys[b];
      if (x === y) return a - b;
      if (x === null) return 1;   // missing figures last, either way
      if (y === null) return -1;
      return (x < y ? -1 : 1) * dir;
    });
    filter();
  }
  function onSort(th) {
    var dir = th.getAttribute("aria-sort") === "ascending" ? -1 : 1;
    headers.forEach(function (h) { h.setAttribute("aria-sort", "none"); });
    th.setAttribute("aria-sort", dir > 0 ? "ascending" : "descending");
    sortBy(columns[headers.indexOf(th)], dir);
  }
  headers.forEach(function (th) {
    th.addEventListener("click", function () { onSort(th); });
    th.addEventListener("keydown", function (e) { if (e.key === "Enter" || e.key === " ") { e.preventDefault(); onSort(th); } });
  });

  // --- filtering by name and status.
  var nameBox = document.getElementById("filter-name"), statusBox = document.getElementById("filter-status");
  var shown = document.getElementById("shown");
  var lowerNames = null;
  function filter() {
    var text = nameBox.value.toLowerCase(), status = statusBox.value;
    if (text && !lowerNames) lowerNames = rows.map(function (r) { return String(r[NAME]).toLowerCase(); });
    view = !text && !status ? order.slice() : order.filter(function (i) {
      return (!text || lowerNames[i].indexOf(text) >= 0) && (!status || rows[i][STATUS] === status);
    });
    viewVersion++;
    shown.textContent = view.length + " of " + rows.length + " shown";
    render(true);
  }
  nameBox.addEventListener("input", filter);
  statusBox.addEventListener("change", filter);

  // --- target sections, made when opened.
  var main = document.getElementById("targets-detail");
  function text(tag, content, cls) {
    var e = document.createElement(tag);
    if (cls) e.className = cls;
    e.textContent = content;
    return e;
  }
  // The section of row i: its kept body, or its table figures where the
  // page keeps none.
  function makeSection(i, printed) {
    var r = rows[i], section = document.createElement("section");
    section.className = "target";
    section.dataset.i = i;
    var h = document.createElement("h2");
    h.appendChild(text("span", r[NAME], "name"));
    if (r[MODEL] !== "1") h.appendChild(text("span", "model " + r[MODEL], "model"));
    h.appendChild(text("span", r[STATUS], "status " + r[STATUS]));
    var rmsd = r[RMSD];
    if (rmsd && rmsd !== "-") h.appendChild(text("span", "RMSD " + rmsd + " \u00c5", "rmsd"));
    if (!printed) {
      var close = text("button", "close", "close");
      close.type = "button";
      close.addEventListener("click", function () { section.remove(); });
      h.appendChild(close);
    }
    section.appendChild(h);
    var body = document.createElement("div");
    body.className = "body";
    var src = document.getElementById("b" + i);
    if (src) {
      body.innerHTML = src.textContent;
      var button = body.querySelector("button.view3d");
      if (button && !printed) button.addEventListener("click", function () { open3d(section, button, i); });
    } else {
      var facts = document.createElement("table");
      facts.className = "facts";
      summary.fields.forEach(function (f, k) {
        if (k === NAME || k === LIST) return;
        var tr = document.createElement("tr");
        tr.appendChild(text("th", f[1]));
        tr.appendChild(text("td", r[k]));
        facts.appendChild(tr);
      });
      body.appendChild(facts);
      // The whole mutation list, which the table folds.
      var list = LIST >= 0 && r[LIST] !== "-" ? r[LIST].split(" ") : [];
      body.appendChild(text("h3", "Mutations: " + list.length));
      if (list.length) {
        var mt = document.createElement("table");
        mt.className = "mutations";
        list.forEach(function (n) {
          var tr = document.createElement("tr");
          tr.appendChild(text("td", n, "notation"));
          mt.appendChild(tr);
        });
        body.appendChild(mt);
      }
      body.appendChild(text("p", "The page keeps full sections for " + summary.details + " of " + summary.rows +
                        " rows, those that rank worst by " + summary.details_by + " (--details); this is not one of them.",
                        "not-kept"));
    }
    section.appendChild(body);
    return section;
  }
  function openDetail(i, scroll) {
    if (!(i >= 0 && i < rows.length)) return;
    var s = document.getElementById("t" + i);
    if (!s) {
      s = makeSection(i, false);
      s.id = "t" + i;
      main.insertBefore(s, main.firstChild);
    }
    if (scroll) s.scrollIntoView();
  }
  function fromHash() {
    var m = /^#t(\d+)$/.exec(location.hash);
    if (m) openDetail(Number(m[1]), true);
  }
  document.addEventListener("click", function (e) {
    var a = e.target.closest ? e.target.closest('a[href^="#t"]') : null;
    if (!a) return;
    var m = /^#t(\d+)$/.exec(a.getAttribute("href"));
    if (!m) return;
    e.preventDefault();
    if (location.hash !== a.getAttribute("href")) history.pushState(null, "", a.getAttribute("href"));
    openDetail(Number(m[1]), true);
  });
  window.addEventListener("hashchange", fromHash);

  // --- printing: the summary and the sections of the filtered rows, in
  // the table's order, at most PRINT_MAX of them, fully drawn.
  var printed = document.getElementById("print-sections"), printedVersion = -1;
  function preparePrint() {
    if (printedVersion === viewVersion) return;
    printed.textContent = "";
    var n = Math.min(view.length, PRINT_MAX), bare = 0;
    for (var k = 0; k < n; k++) if (!document.getElementById("b" + view[k])) bare++;
    var note = "Printed: the sections of " + n + " of the " + view.length + " rows that pass the filter";
    if (view.length > n) note += "; " + (view.length - n) + " left out (at most " + PRINT_MAX + " are printed)";
    if (bare) note += "; " + bare + " of them with their figures only, as the page keeps no full section for them (--details)";
    printed.appendChild(text("p", note + ".", "print-note"));
    var frag = document.createDocumentFragment();
    for (k = 0; k < n; k++) frag.appendChild(makeSection(view[k], true));
    printed.appendChild(frag);
    printedVersion = viewVersion;
  }
  window.addEventListener("beforeprint", preparePrint);
  if (window.matchMedia) {
    var printMedia = window.matchMedia("print");
    var onMedia = function (m) { if (m.matches) preparePrint(); };
    if (printMedia.addEventListener) printMedia.addEventListener("change", onMedia);
    else if (printMedia.addListener) printMedia.addListener(onMedia);
  }

  // --- 3D view: reference CA trace in grey, the moved target coloured by
  // its per-residue RMSD (with the scale beside it), both residues of each
  // mutation as sticks, labels kept only where they do not overlap.
  var referenceView = null;
  function pdbText(trace, extra) {
    var lines = [], serial = 1, at = 0;
    function atom(name, resName, chain, num, x, y, z, b) {
      var n = name.length < 4 ? " " + name : name;
      lines.push("ATOM  " + String(serial++ % 100000).padStart(5) + " " + n.padEnd(4) + " " + resName.padEnd(3) + " " +
                 (chain || " ").charAt(0) + String(num).padStart(4) + "    " + x.toFixed(3).padStart(8) +
                 y.toFixed(3).padStart(8) + z.toFixed(3).padStart(8) + "  1.00" + b.toFixed(2).padStart(6));
    }
    trace.chains.forEach(function (c) {
      for (var k = 0; k < c[1]; k++, at++) {
        var dev = trace.dev ? trace.dev[at] : null;
        atom("CA", trace.names.substr(3 * at, 3), c[0], trace.num[at], trace.ca[3 * at], trace.ca[3 * at + 1],
             trace.ca[3 * at + 2], dev === null || dev === undefined ? 0 : dev);
      }
    });
    (extra || []).forEach(function (m) {
      m.atoms.forEach(function (a) { atom(a[0], m.res, m.chain, 9999, a[1], a[2], a[3], 0); });
    });
    return lines.join("\n") + "\nEND\n";
  }
  var LOW = [0, 114, 178], HIGH = [213, 94, 0];  // Okabe-Ito blue and vermillion
  function devColour(d) {
    var t = Math.max(0, Math.min(1, d / (summary.threshold || 2)));
    return "rgb(" + LOW.map(function (v, i) { return Math.round(v + (HIGH[i] - v) * t); }).join(",") + ")";
  }
  function colourScale() {
    var box = document.createElement("div");
    box.className = "colour-scale";
    var bar = document.createElement("span");
    bar.className = "bar";
    bar.style.background = "linear-gradient(to right, rgb(" + LOW.join(",") + "), rgb(" + HIGH.join(",") + "))";
    box.appendChild(text("span", "per-residue RMSD: 0 \u00c5", "low"));
    box.appendChild(bar);
    box.appendChild(text("span", "\u2265 " + (summary.threshold || 2) + " \u00c5 (threshold)", "high"));
    box.appendChild(text("span", " \u00b7 reference CA trace grey; mutated residues as sticks (target vermillion, reference grey)", "key"));
    return box;
  }
  function open3d(section, button, i) {
    var holder = section.querySelector(".viewer");
    if (holder.classList.contains("open")) return;
    if (!window.$3Dmol) { holder.textContent = "3D viewer not available"; return; }
    if (referenceView === null) referenceView = JSON.parse(document.getElementById("quorel-reference-view").textContent);
    var view3 = JSON.parse(document.getElementById("v" + i).textContent);
    holder.classList.add("open");
    holder.parentNode.insertBefore(colourScale(), holder);
    button.disabled = true;
    var v = $3Dmol.createViewer(holder, { backgroundColor: "white" });
    v.addModel(pdbText(referenceView), "pdb");
    v.setStyle({ model: 0 }, { cartoon: { style: "trace", color: "#999999", thickness: 0.3 } });
    v.addModel(pdbText(view3), "pdb");
    v.setStyle({ model: 1 }, { cartoon: { style: "trace", thickness: 0.4, colorfunc: function (atom) { return devColour(atom.b); } } });
    var labels = [];
    view3.mut.forEach(function (m) {
      v.addModel(pdbText({ chains: [], names: "", num: [], ca: [] }, [{ atoms: m.t, res: "MUT", chain: "T" }]), "pdb");
      v.setStyle({ model: -1 }, { stick: { color: "#D55E00", radius: 0.2 } });
      v.addModel(pdbText({ chains: [], names: "", num: [], ca: [] }, [{ atoms: m.r, res: "REF", chain: "R" }]), "pdb");
      v.setStyle({ model: -1 }, { stick: { color: "#555555", radius: 0.15 } });
      if (m.t.length) labels.push({ text: m.n, at: { x: m.t[0][1], y: m.t[0][2], z: m.t[0][3] }, label: null });
    });
    // Labels whose boxes on screen would overlap a kept one are hidden,
    // and placed again each time the view turns or zooms.
    var placing = false;
    function placeLabels() {
      placing = false;
      var kept = [];
      labels.forEach(function (l) {
        // The label's box on screen: from its anchor rightwards and up
        // (bottomLeft), about 7.5 px a character at 12 px with its padding.
        var p = v.modelToScreen(l.at), w = l.text.length * 7.5 + 10, h = 18;
        var box = { x0: p.x, x1: p.x + w, y0: p.y - h, y1: p.y };
        var clash = kept.some(function (b) { return box.x0 < b.x1 && b.x0 < box.x1 && box.y0 < b.y1 && b.y0 < box.y1; });
        if (clash) {
          if (l.label) { v.removeLabel(l.label); l.label = null; }
          return;
        }
        kept.push(box);
        if (!l.label) l.label = v.addLabel(l.text, { position: l.at, alignment: "bottomLeft", fontSize: 12, backgroundOpacity: 0.6 });
      });
      holder.dataset.labels = String(kept.length);
      v.render();
    }
    v.zoomTo();
    v.render();
    placeLabels();
    v.setViewChangeCallback(function () {
      if (placing) return;
      placing = true;
      requestAnimationFrame(placeLabels);
    });
    holder.dataset.ready = "1";
  }

  filter();
  fromHash();
  if (window.performance && performance.mark) performance.mark("quorel-table-ready");
  document.body.dataset.ready = "1";
})();
