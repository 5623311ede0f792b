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

export function createBridge() {
  if (!hasNativeBackend()) return null;
  const sliders = new Map(SLIDER_PARAMS.map((id) => [id, sliderSetter(getSliderState(id))]));
  const combos = new Map(Object.keys(COMBO_CHOICES).map((id) => {
    const state = getComboBoxState(id);
    return [id, heldSetter(state, (index) => state.setChoiceIndex(index))];
  }));
  const toggles = new Map(TOGGLE_PARAMS.map((id) => [id, getToggleState(id)]));

  const bridge = {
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
