// The four kinds of parameter control: knob, choice, on/off button and section switch.
import { el, svg, button, append } from "./dom.js";
import { PARAMS, COMBO_LABELS, DROPDOWN_COMBOS, TRACK_PATH, fromNorm, toNorm, formatValue, parseTypedValue, knobGeometry } from "./params.js";
import { COMBO_CHOICES } from "./param-ids.js";
import { values, register, setValue, dragging } from "./store.js";

export function capturePointer(element, pointerId) {
  try { element.setPointerCapture(pointerId); } catch { /* the drag ends at the element's edge */ }
}

export function releasePointer(element, pointerId) {
  try { element.releasePointerCapture(pointerId); } catch { /* nothing was captured */ }
}

const stop = (e) => e.stopPropagation();

export function createKnob(id, options = {}) {
  const spec = PARAMS[id];
  const root = el("div", options.big ? "knob big" : "knob");
  root.dataset.param = id;
  const dial = el("div", "knob-dial");
  const arcs = svg("svg", { viewBox: "0 0 64 64", class: "knob-arcs", "aria-hidden": "true" });
  const valueArc = svg("path", { class: "knob-value" });
  append(arcs, svg("path", { class: "knob-track", d: TRACK_PATH }), valueArc);
  append(dial, arcs, el("div", "knob-face"), el("div", "knob-pointer"));
  const readout = el("div", "knob-readout");
  const field = el("input", "knob-field");
  field.type = "text";
  field.spellcheck = false;
  field.setAttribute("aria-label", spec.label);
  const label = el("div", "knob-label", options.label ?? spec.label);
  append(root, dial, append(el("div", "knob-readout-box"), readout, field), label);

  const update = (value) => {
    const { arc, rotation } = knobGeometry(spec, value);
    valueArc.setAttribute("d", arc);
    dial.style.setProperty("--rot", `${rotation}deg`);
    readout.textContent = formatValue(spec, value);
  };

  let drag = null;
  root.addEventListener("pointerdown", (e) => {
    if (e.target === readout || e.target === field || root.classList.contains("editing")) return;
    drag = { pointerId: e.pointerId, y: e.clientY, pos: toNorm(spec, values[id]) };
    dragging.add(id);
    capturePointer(root, e.pointerId);
    root.classList.add("active");
    e.preventDefault();
  });
  root.addEventListener("pointermove", (e) => {
    if (!drag || e.pointerId !== drag.pointerId) return;
    drag.pos = Math.min(1, Math.max(0, drag.pos + (drag.y - e.clientY) * (e.shiftKey ? 0.0015 : 0.006)));
    drag.y = e.clientY;
    setValue(id, fromNorm(spec, drag.pos));
  });
  const endDrag = (e) => {
    if (!drag || e.pointerId !== drag.pointerId) return;
    releasePointer(root, e.pointerId);
    root.classList.remove("active");
    dragging.delete(id);
    drag = null;
  };
  root.addEventListener("pointerup", endDrag);
  root.addEventListener("pointercancel", endDrag);
  // On the root: with the pointer captured by the root, Chromium sends the double-click there.
  root.addEventListener("dblclick", (e) => {
    if (e.target === readout || e.target === field || root.classList.contains("editing")) return;
    setValue(id, spec.def);
  });
  root.addEventListener("wheel", (e) => {
    e.preventDefault();
    const step = (e.shiftKey ? 0.002 : 0.01) * (e.deltaY > 0 ? -1 : 1);
    setValue(id, fromNorm(spec, Math.min(1, Math.max(0, toNorm(spec, values[id]) + step))));
  }, { passive: false });

  // Typed entry: the readout turns into a field; leaving it by any way but Escape commits.
  let editing = false;
  const finish = (commit) => {
    if (!editing) return;
    editing = false;
    const parsed = commit ? parseTypedValue(spec, field.value) : null;
    root.classList.remove("editing");
    if (parsed !== null) setValue(id, parsed);
    update(values[id]);
  };
  readout.addEventListener("click", () => {
    editing = true;
    root.classList.add("editing");
    field.value = String(Math.round(values[id] * 1000) / 1000);
    field.focus();
    field.select();
  });
  field.addEventListener("keydown", (e) => {
    e.stopPropagation();
    if (e.key === "Enter" || e.key === "Tab") { e.preventDefault(); finish(true); }
    else if (e.key === "Escape") { e.preventDefault(); finish(false); }
  });
  field.addEventListener("keyup", stop);
  field.addEventListener("keypress", stop);
  field.addEventListener("blur", () => finish(true));

  register(id, { root, update, setLabel: (text) => { label.textContent = text; } });
  update(values[id]);
  return root;
}

function choiceHeading(text) {
  return el("div", "choice-heading", text);
}

export function createCombo(id) {
  const choices = COMBO_CHOICES[id];
  const root = el("div", "choice");
  root.dataset.param = id;
  const heading = choiceHeading(COMBO_LABELS[id] ?? id);
  let update;
  if (choices.length > 4 || DROPDOWN_COMBOS.includes(id)) {
    const select = el("select", "dropdown");
    select.setAttribute("aria-label", COMBO_LABELS[id] ?? id);
    choices.forEach((text, i) => select.add(new Option(text, String(i))));
    select.addEventListener("change", () => setValue(id, Number(select.value)));
    append(root, heading, select);
    update = (index) => { select.value = String(index); };
  } else {
    const row = el("div", "segmented");
    const buttons = choices.map((text, i) => button("seg", text, () => setValue(id, i)));
    append(root, heading, append(row, ...buttons));
    update = (index) => buttons.forEach((b, i) => b.classList.toggle("on", i === index));
  }
  register(id, { root, update, setLabel: (text) => { heading.textContent = text; } });
  update(values[id]);
  return root;
}

export function createToggle(id, text) {
  const root = button("seg toggle", text, () => setValue(id, !values[id]));
  root.dataset.param = id;
  const update = (on) => root.classList.toggle("on", Boolean(on));
  register(id, { root, update });
  update(values[id]);
  return root;
}

// Marks its panel bypassed while off; the panel keeps its heading, and so this switch, live.
export function createSectionSwitch(id) {
  const root = button("section-switch", null, () => setValue(id, !values[id]));
  root.dataset.param = id;
  root.title = "Bypass this section";
  root.setAttribute("aria-label", "Bypass this section");
  root.appendChild(el("span", "section-switch-knob"));
  const update = (on) => {
    root.classList.toggle("on", Boolean(on));
    root.closest(".panel")?.classList.toggle("bypassed", !on);
  };
  register(id, { root, update });
  update(values[id]);
  return root;
}

export function labelledControl(text, control) {
  return append(el("div", "choice"), choiceHeading(text), control);
}
