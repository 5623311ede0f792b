// The page's copy of every parameter value and the one path through which a control changes it.
import { PARAMS, CONDITIONAL_IDS, defaultValues, toNorm } from "./params.js";

export const values = defaultValues();
export const controls = new Map();

// Filled in by the page once it is built: the bridge (null in preview), the EQ redraw request
// and the re-evaluation of the dimming rules.
export const page = { bridge: null, queueEQRedraw: () => {}, refreshConditionalStates: () => {}, redrawScope: () => {}, drawScope: () => {} };

export function register(id, control) {
  if (!controls.has(id)) controls.set(id, []);
  controls.get(id).push(control);
}

export function updateControls(id, value) {
  for (const c of controls.get(id) ?? []) c.update(value);
}

export function controlRoots(id) {
  return (controls.get(id) ?? []).map((c) => c.root);
}

// IDs whose control the pointer is dragging, and when the page last sent each ID.
export const dragging = new Set();
const sentAt = new Map();

// A relay echoes every value the page sends, a few milliseconds later; an echo arriving after a
// newer change from the page would pull the control back, so the page's own change stays the
// newest word for this long.
export const ECHO_MS = 300;

export function setValue(id, value, push = true) {
  if (typeof value === "number" && !Number.isFinite(value)) return;
  values[id] = value;
  updateControls(id, value);
  if (push && page.bridge) {
    sentAt.set(id, performance.now());
    page.bridge.pushParam(id, value, PARAMS[id] ? toNorm(PARAMS[id], value) : undefined);
  }
  // The processor turns shimmer off while the reverb is off; the page mirrors that rule at once
  // on its own copy rather than waiting for the relay's report.
  if (id === "revOn" && !value && values.shimOn) setValue("shimOn", false, false);
  if (id.startsWith("eq")) page.queueEQRedraw();
  if (id === "trigThreshold") page.redrawScope();
  if (CONDITIONAL_IDS.includes(id)) page.refreshConditionalStates();
}

// A value that a relay reports from the editor's side (automation, undo, another window): shown,
// never sent back, and kept off a control that the pointer is dragging.
export function takeReportedValue(id, value) {
  if (dragging.has(id) || values[id] === value) return;
  if (performance.now() - (sentAt.get(id) ?? -Infinity) < ECHO_MS) return;
  setValue(id, value, false);
}
