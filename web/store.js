// The page's copy of every parameter value and the one path through which a control changes it.
import { PARAMS, CONDITIONAL_IDS, defaultValues, toNorm } from "./params.js";

export const values = defaultValues();
export const controls = new Map();

// Filled in by the page once it is built: the bridge (null in preview), the EQ redraw request
// and the re-evaluation of the dimming rules.
export const page = { bridge: null, queueEQRedraw: () => {}, refreshConditionalStates: () => {} };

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

export function setValue(id, value, push = true) {
  if (typeof value === "number" && !Number.isFinite(value)) return;
  values[id] = value;
  updateControls(id, value);
  if (push && page.bridge) {
    page.bridge.pushParam(id, value, PARAMS[id] ? toNorm(PARAMS[id], value) : undefined);
  }
  // The processor turns shimmer off while the reverb is off, and the page never hears of it
  // (values travel one way), so the page mirrors that rule on its own copy.
  if (id === "revOn" && !value && values.shimOn) setValue("shimOn", false, false);
  if (id.startsWith("eq")) page.queueEQRedraw();
  if (CONDITIONAL_IDS.includes(id)) page.refreshConditionalStates();
}
