// The one place where the page touches the editor: relay states for every parameter and one
// binding per native function, behind a plain object.
import { getSliderState, getComboBoxState, getToggleState, getNativeFunction } from "./juce/index.js";
import { SLIDER_PARAMS, COMBO_CHOICES, TOGGLE_PARAMS } from "./param-ids.js";

export { SLIDER_PARAMS, COMBO_CHOICES, TOGGLE_PARAMS };

// [native function and method name, argument conversion or null for no argument]
const NATIVES = [
  ["getAllParams", null],
  ["getMeters", null],
  ["getViewState", null],
  ["setEasyMode", Boolean],
  ["setEditorScale", Number],
  ["releaseKeyboardFocus", null],
  ["openAccountPage", null],
  ["abSetSlot", Number],
  ["setUpdateCheck", Boolean],
  ["getIRInfo", null],
  ["loadIRByName", String],
  ["browseIR", null],
  ["clearIR", null],
  ["revealIRFolder", null],
  ["irBegin", null],
  ["irChunk", String],
  ["irCommit", String],
  ["getPresets", null],
  ["loadPreset", String],
  ["savePreset", String],
  ["deletePreset", String],
];

export function hasNativeBackend() {
  const platform = window.__JUCE__?.initialisationData?.__juce__platform;
  return Array.isArray(platform) && platform.length > 0;
}

const clamp01 = (x) => Math.min(1, Math.max(0, x));

// A relay state converts through placeholder properties (a 0..1 range, no choices) until the
// editor has announced the real ones, so a value pushed before then is held, and the latest held
// value is sent on the state's first properties event.
function heldSetter(state, send) {
  let ready = false, pending = null;
  state.propertiesChangedEvent.addListener(() => {
    if (ready) return;
    ready = true;
    if (pending) { const p = pending; pending = null; send(p); }
  });
  return (value) => { if (ready) send(value); else pending = value; };
}

function sliderSetter(state) {
  return heldSetter(state, ({ value, normalised }) => {
    if (typeof normalised === "number") {
      state.setNormalisedValue(clamp01(normalised));
      return;
    }
    const { start, end, skew } = state.properties;
    state.setNormalisedValue(Math.pow(clamp01((value - start) / (end - start)), skew));
  });
}

// What a relay reports from the editor's side (host automation, undo, another editor, the echo
// of the page's own change) as the page stores it: a slider's plain value, a choice index, a
// toggle's state; null for anything else.
function reportedValue(id, state, kind) {
  if (kind === "slider") {
    const v = state.getScaledValue();
    return typeof v === "number" && Number.isFinite(v) ? v : null;
  }
  if (kind === "combo") {
    // the relay's own choice list may not have arrived yet: the page's list has the same length
    const v = state.value, last = COMBO_CHOICES[id].length - 1;
    return typeof v === "number" && Number.isFinite(v) ? Math.min(last, Math.max(0, Math.round(v * last))) : null;
  }
  return typeof state.value === "boolean" ? state.value : null;
}

export function createBridge() {
  if (!hasNativeBackend()) return null;
  const states = [
    ...SLIDER_PARAMS.map((id) => [id, getSliderState(id), "slider"]),
    ...Object.keys(COMBO_CHOICES).map((id) => [id, getComboBoxState(id), "combo"]),
    ...TOGGLE_PARAMS.map((id) => [id, getToggleState(id), "toggle"]),
  ];
  const sliders = new Map(states.filter((s) => s[2] === "slider").map(([id, state]) => [id, sliderSetter(state)]));
  const combos = new Map(states.filter((s) => s[2] === "combo")
    .map(([id, state]) => [id, heldSetter(state, (index) => state.setChoiceIndex(index))]));
  const toggles = new Map(states.filter((s) => s[2] === "toggle").map(([id, state]) => [id, state]));

  const bridge = {
    // Calls listener(id, value) for every value a relay reports from the editor's side.
    onValueReported(listener) {
      for (const [id, state, kind] of states) {
        state.valueChangedEvent.addListener(() => {
          const value = reportedValue(id, state, kind);
          if (value !== null) listener(id, value);
        });
      }
    },
    pushParam(name, value, normalised) {
      if (sliders.has(name)) {
        sliders.get(name)({ value, normalised });
      } else if (combos.has(name)) {
        const index = typeof value === "number" ? value : COMBO_CHOICES[name].indexOf(value);
        if (Number.isInteger(index) && index >= 0) combos.get(name)(index);
      } else if (toggles.has(name)) {
        toggles.get(name).setValue(Boolean(value));
      }
    },
  };
  for (const [name, convert] of NATIVES) {
    const call = getNativeFunction(name);
    bridge[name] = convert ? (arg) => call(convert(arg)) : () => call();
  }
  return Object.freeze(bridge);
}
