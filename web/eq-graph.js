// The "Wet EQ" panel's graph: four draggable band nodes over the live response curve.
import { el, svg, append } from "./dom.js";
import { PARAMS, fromNorm, toNorm, formatValue, clamp } from "./params.js";
import { COMBO_CHOICES } from "./param-ids.js";
import { EQ_BANDS, VIEW_W, VIEW_H, DB_RANGE, xOfFreq, yOfDb, isPassMode, allStages, curvePaths, nodePosition } from "./eq-math.js";
import { values, setValue, dragging } from "./store.js";
import { createCombo, capturePointer, releasePointer } from "./controls.js";

export const eqView = { sampleRate: 48000, graph: null, pending: false };

export function queueEQRedraw() {
  if (eqView.pending || !eqView.graph) return;
  eqView.pending = true;
  requestAnimationFrame(() => {
    eqView.pending = false;
    eqView.graph.redraw();
  });
}

export function describe(band) {
  const q = `Q ${values[band.q].toFixed(2)}`;
  const freq = formatValue(PARAMS[band.freq], values[band.freq]);
  if (isPassMode(band, values)) {
    const slope = COMBO_CHOICES[band.slope][values[band.slope]] ?? "";
    return [band.pass === "highpass" ? "High Pass" : "Low Pass", freq, `${slope} dB/oct`, q].join("   ");
  }
  return [band.name, freq, formatValue(PARAMS[band.gain], values[band.gain]), q].join("   ");
}

function buildGrid(plot) {
  const grid = svg("g", { class: "eq-grid" });
  for (const f of [50, 100, 200, 500, 1000, 2000, 5000, 10000]) {
    const x = xOfFreq(f).toFixed(1);
    grid.appendChild(svg("line", { x1: x, y1: 0, x2: x, y2: VIEW_H }));
    const label = { 100: "100", 1000: "1k", 10000: "10k" }[f];
    if (label) {
      const t = svg("text", { class: "eq-axis", x: (xOfFreq(f) + 5).toFixed(1), y: VIEW_H - 6 });
      t.textContent = label;
      grid.appendChild(t);
    }
  }
  for (const dB of [-12, -6, 0, 6, 12]) {
    const y = yOfDb(dB).toFixed(1);
    grid.appendChild(svg("line", { x1: 0, y1: y, x2: VIEW_W, y2: y, class: dB === 0 ? "zero" : "" }));
  }
  for (const [dB, text] of [[24, "+24"], [12, "+12"], [0, "0"], [-12, "-12"], [-24, "-24"]]) {
    const y = dB > 0 ? yOfDb(dB) + 12 : yOfDb(dB) - 5;
    const t = svg("text", { class: "eq-level", x: 5, y: y.toFixed(1) });
    t.textContent = text;
    grid.appendChild(t);
  }
  plot.appendChild(grid);
}

function createNode(band, index, plot, readout) {
  const node = svg("g", { class: `eq-node band-${index + 1}` });
  const label = svg("text", { class: "eq-node-label", x: 0, y: 3.5 });
  append(node, svg("circle", { class: "eq-halo", r: 22 }), svg("circle", { class: "eq-dot", r: 9 }), label);
  const show = () => { readout.textContent = describe(band); };
  const qSpec = PARAMS[band.q];
  const moveQ = (delta) => setValue(band.q, fromNorm(qSpec, clamp(toNorm(qSpec, values[band.q]) + delta, 0, 1)));

  let drag = null;
  node.addEventListener("pointerdown", (e) => {
    e.stopPropagation();
    e.preventDefault();
    drag = { pointerId: e.pointerId, x: e.clientX, y: e.clientY };
    for (const id of [band.freq, band.gain, band.q]) dragging.add(id);
    capturePointer(node, e.pointerId);
    node.classList.add("active");
    show();
  });
  node.addEventListener("pointermove", (e) => {
    if (!drag || e.pointerId !== drag.pointerId) return;
    const box = plot.getBoundingClientRect();
    if (box.width === 0 || box.height === 0) return;
    const s = e.shiftKey ? 0.25 : 1;
    const dx = (e.clientX - drag.x) * s / box.width * VIEW_W;
    const dy = (e.clientY - drag.y) * s / box.height * VIEW_H;
    drag.x = e.clientX;
    drag.y = e.clientY;
    const fSpec = PARAMS[band.freq];
    if (dx !== 0) {
      const f = values[band.freq] * Math.pow(2, dx / VIEW_W * Math.log2(1000));
      setValue(band.freq, clamp(f, fSpec.min, fSpec.max));
    }
    if (dy !== 0) {
      if (isPassMode(band, values)) moveQ(-dy / VIEW_H * 1.8);
      else setValue(band.gain, clamp(values[band.gain] - dy / 136 * DB_RANGE, -DB_RANGE, DB_RANGE));
    }
    show();
  });
  const end = (e) => {
    if (!drag || e.pointerId !== drag.pointerId) return;
    releasePointer(node, e.pointerId);
    node.classList.remove("active");
    for (const id of [band.freq, band.gain, band.q]) dragging.delete(id);
    drag = null;
  };
  node.addEventListener("pointerup", end);
  node.addEventListener("pointercancel", end);
  node.addEventListener("dblclick", () => {
    if (isPassMode(band, values)) setValue(band.q, qSpec.def);
    else setValue(band.gain, PARAMS[band.gain].def);
    show();
  });
  node.addEventListener("wheel", (e) => {
    e.preventDefault();
    moveQ((e.shiftKey ? 0.005 : 0.03) * (e.deltaY > 0 ? -1 : 1));
    show();
  }, { passive: false });
  node.addEventListener("pointerenter", show);
  node.addEventListener("pointerleave", () => { if (!drag) readout.textContent = ""; });

  const place = (stages, squash) => {
    const { x, y } = nodePosition(band, values, stages, eqView.sampleRate);
    node.setAttribute("transform", `translate(${x} ${y}) scale(1 ${squash})`);
    const pass = isPassMode(band, values);
    node.classList.toggle("pass", pass);
    label.textContent = pass ? band.passLabel : band.label;
  };
  return { node, place };
}

export function createEQGraph() {
  const root = el("div", "eq");
  const plot = svg("svg", { class: "eq-plot", viewBox: `0 0 ${VIEW_W} ${VIEW_H}`, preserveAspectRatio: "none" });
  buildGrid(plot);
  const fill = svg("path", { class: "eq-fill" });
  const curve = svg("path", { class: "eq-curve" });
  append(plot, fill, curve);
  const readout = el("div", "eq-readout");
  const nodes = EQ_BANDS.map((band, i) => createNode(band, i, plot, readout));
  for (const n of nodes) plot.appendChild(n.node);

  const types = el("div", "row eq-types");
  append(types, createCombo("eqLowType"), createCombo("eqLowSlope"), createCombo("eqHighType"), createCombo("eqHighSlope"));
  const hint = el("div", "hint", "drag to move  ·  scroll for Q  ·  on a pass filter, drag up for resonance  ·  double-click resets  ·  shift for fine");
  append(root, plot, readout, types, hint);

  // The plot is stretched to its box; the nodes are squashed back vertically so that their dots
  // stay round and their labels upright, whatever the box's proportions.
  let squash = 1;
  function redraw() {
    const stages = allStages(values, eqView.sampleRate);
    const { curve: c, fill: f } = curvePaths(stages, eqView.sampleRate);
    curve.setAttribute("d", c);
    fill.setAttribute("d", f);
    const box = plot.getBoundingClientRect();
    if (box.width > 0 && box.height > 0) squash = Number(((box.width / VIEW_W) / (box.height / VIEW_H)).toFixed(4));
    for (const n of nodes) n.place(stages, squash);
    root.classList.toggle("off", !values.eqOn);
  }
  eqView.graph = { root, redraw };
  return eqView.graph;
}
