// The report page: table of targets (sort, filter), sections filled when
// they scroll into view, 3D views opened on demand.
(function () {
  "use strict";
  var summary = JSON.parse(document.getElementById("quorel-summary").textContent);
  var rows = summary.rows;  // [target, model, status, aligned, identity, mutations, fitted, rmsd, list, error]
  var COLS = 10;
  var tbody = document.querySelector("#targets tbody");
  var trs = new Array(rows.length);

  function build() {
    var frag = document.createDocumentFragment();
    for (var i = 0; i < rows.length; i++) {
      var r = rows[i], tr = document.createElement("tr");
      if (r[2] === "error") tr.className = "error";
      for (var k = 0; k < COLS; k++) {
        var td = document.createElement("td");
        if (k === 0) {
          var a = document.createElement("a");
          a.href = "#t" + i;
          a.textContent = r[0];
          td.appendChild(a);
        } else {
          td.textContent = r[k];
        }
        tr.appendChild(td);
      }
      trs[i] = tr;
      frag.appendChild(tr);
    }
    tbody.appendChild(frag);
  }

  function key(v, numeric) {
    if (!numeric) return String(v).toLowerCase();
    var x = typeof v === "number" ? v : parseFloat(v);
    return isNaN(x) ? null : x;
  }

  var order = rows.map(function (_, i) { return i; });
  function sortBy(col, numeric, dir) {
    var keys = rows.map(function (r) { return key(r[col], numeric); });
    order.sort(function (a, b) {
      var x = keys[a], y = keys[b];
      if (x === y) return a - b;
      if (x === null) return 1;   // missing figures last, either way
      if (y === null) return -1;
      return (x < y ? -1 : 1) * dir;
    });
    var frag = document.createDocumentFragment();
    order.forEach(function (i) { frag.appendChild(trs[i]); });
    tbody.appendChild(frag);
  }

  var headers = document.querySelectorAll("#targets th");
  function onSort(th) {
    var dir = th.getAttribute("aria-sort") === "ascending" ? -1 : 1;
    headers.forEach(function (h) { h.setAttribute("aria-sort", "none"); });
    th.setAttribute("aria-sort", dir > 0 ? "ascending" : "descending");
    sortBy(Number(th.dataset.col), th.dataset.type === "num", dir);
  }
  headers.forEach(function (th) {
    th.addEventListener("click", function () { onSort(th); });
    th.addEventListener("keydown", function (e) { if (e.key === "Enter" || e.key === " ") { e.preventDefault(); onSort(th); } });
  });

  var nameBox = document.getElementById("filter-name"), statusBox = document.getElementById("filter-status");
  var shown = document.getElementById("shown");
  function filter() {
    var text = nameBox.value.toLowerCase(), status = statusBox.value, n = 0;
    for (var i = 0; i < rows.length; i++) {
      var show = (!text || rows[i][0].toLowerCase().indexOf(text) >= 0) && (!status || rows[i][2] === status);
      trs[i].hidden = !show;
      if (show) n++;
    }
    shown.textContent = n + " of " + rows.length + " shown";
  }
  nameBox.addEventListener("input", filter);
  statusBox.addEventListener("change", filter);

  // A section's chart and tables are inserted the first time it comes near the screen.
  function fill(section) {
    var src = section.querySelector('script[type="text/x-quorel-body"]');
    if (!src) return;
    var body = section.querySelector(".body");
    body.innerHTML = src.textContent;
    src.remove();
    var button = body.querySelector("button.view3d");
    if (button) button.addEventListener("click", function () { open3d(section, button); });
  }
  var sections = document.querySelectorAll("section.target");
  if ("IntersectionObserver" in window) {
    var observer = new IntersectionObserver(function (entries) {
      entries.forEach(function (e) {
        if (e.isIntersecting) { observer.unobserve(e.target); fill(e.target); }
      });
    }, { rootMargin: "800px 0px" });
    sections.forEach(function (s) { observer.observe(s); });
  } else {
    sections.forEach(fill);
  }

  // 3D view: reference CA trace in grey, the moved target coloured by its
  // per-residue RMSD, both residues of each mutation as sticks.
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
  function devColour(d) {
    // blue (low) to vermillion (at or past the threshold), Okabe-Ito ends
    var t = Math.max(0, Math.min(1, d / (summary.threshold || 2)));
    var a = [0, 114, 178], b = [213, 94, 0], c = a.map(function (v, i) { return Math.round(v + (b[i] - v) * t); });
    return "rgb(" + c.join(",") + ")";
  }
  function open3d(section, button) {
    var holder = section.querySelector(".viewer");
    if (holder.classList.contains("open")) return;
    if (!window.$3Dmol) { holder.textContent = "3D viewer not available"; return; }
    if (referenceView === null) referenceView = JSON.parse(document.getElementById("quorel-reference-view").textContent);
    var view = JSON.parse(section.querySelector('script.view').textContent);
    holder.classList.add("open");
    button.disabled = true;
    var v = $3Dmol.createViewer(holder, { backgroundColor: "white" });
    v.addModel(pdbText(referenceView), "pdb");
    v.setStyle({ model: 0 }, { cartoon: { style: "trace", color: "#999999", thickness: 0.3 } });
    v.addModel(pdbText(view), "pdb");
    v.setStyle({ model: 1 }, { cartoon: { style: "trace", thickness: 0.4, colorfunc: function (atom) { return devColour(atom.b); } } });
    view.mut.forEach(function (m) {
      v.addModel(pdbText({ chains: [], names: "", num: [], ca: [] }, [{ atoms: m.t, res: "MUT", chain: "T" }]), "pdb");
      v.setStyle({ model: -1 }, { stick: { color: "#D55E00", radius: 0.2 } });
      v.addModel(pdbText({ chains: [], names: "", num: [], ca: [] }, [{ atoms: m.r, res: "REF", chain: "R" }]), "pdb");
      v.setStyle({ model: -1 }, { stick: { color: "#555555", radius: 0.15 } });
      if (m.t.length) v.addLabel(m.n, { position: { x: m.t[0][1], y: m.t[0][2], z: m.t[0][3] }, fontSize: 12, backgroundOpacity: 0.6 });
    });
    v.zoomTo();
    v.render();
    holder.dataset.ready = "1";
  }

  build();
  filter();
  document.body.dataset.ready = "1";
})();
