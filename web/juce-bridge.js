// The one place where the page touches the editor: relay states for every parameter and one
// binding per native function, behind a plain object.
import { getSliderState, getComboBoxState, getToggleState, getNativeFunction } from "./juce/index.js";

export const SLIDER_PARAMS = Object.freeze([
  "trigThreshold", "trigDepth", "trigAttack", "trigHold", "trigRelease", "trigLookahead",
  "detectHP", "detectLP", "revSize", "revDecay", "revPredelay", "revDamping", "revModDepth",
  "revLowCut", "revHighCut", "revWidth", "revAir", "hallDiffusion", "hallBassMult",
  "hallCrossover", "hallEarly", "irLength", "shimmerAmount", "shimmerFeedback", "dlyTime",
  "dlyTimeR", "dlyFeedback", "dlyLowCut", "dlyHighCut", "revLevel", "dlyLevel", "eqLowFreq",
  "eqLowGain", "eqLowQ", "eqLowMidFreq", "eqLowMidGain", "eqLowMidQ", "eqHiMidFreq",
  "eqHiMidGain", "eqHiMidQ", "eqHighFreq", "eqHighGain", "eqHighQ", "mix", "wetLevel", "outGain",
]);

const DIVISIONS = ["1/1", "1/2", "1/4", "1/8", "1/16", "1/32", "1/4.", "1/8.", "1/16.", "1/4T", "1/8T", "1/16T"];
const SLOPES = ["12", "24", "36", "48"];

export const COMBO_CHOICES = Object.freeze({
  trigSource: ["Internal", "Sidechain"],
  trigMode: ["Duck", "Gate", "Inverse"],
  gateShape: ["Follow", "Trigger"],
  revEngine: ["Hall", "FDN", "Convolution"],
  revPreDiv: DIVISIONS,
  shimmerInterval: ["+12", "+7", "+24", "-12", "+12/+19"],
  dlyDivision: DIVISIONS,
  dlyDivisionR: DIVISIONS,
  routing: ["Parallel", "Reverb > Delay", "Delay > Reverb"],
  eqLowType: ["Shelf", "High Pass"],
  eqLowSlope: SLOPES,
  eqHighType: ["Shelf", "Low Pass"],
  eqHighSlope: SLOPES,
});

export const TOGGLE_PARAMS = Object.freeze([
  "trigOn", "revOn", "dlyOn", "shimOn", "outOn", "revPreSync", "revFreeze", "dlySync",
  "dlyPingPong", "irReverse", "eqOn", "wetSolo", "detSolo",
]);

// [method, native name, argument conversion or null for no argument]
const NATIVES = [
  ["getAllParams", "getAllParams", null],
  ["getMeters", "getMeters", null],
  ["getViewState", "getViewState", null],
  ["setEasyMode", "setEasyMode", Boolean],
  ["setEditorScale", "setEditorScale", Number],
  ["releaseKeyboardFocus", "releaseKeyboardFocus", null],
  ["openAccountPage", "openAccountPage", null],
  ["abSetSlot", "abSetSlot", Number],
  ["setUpdateCheck", "setUpdateCheck", Boolean],
  ["getIRInfo", "getIRInfo", null],
  ["loadIRByName", "loadIRByName", String],
  ["browseIR", "browseIR", null],
  ["clearIR", "clearIR", null],
  ["revealIRFolder", "revealIRFolder", null],
  ["irBegin", "irBegin", null],
  ["irChunk", "irChunk", String],
  ["irCommit", "irCommit", String],
  ["getPresets", "getPresets", null],
  ["loadPreset", "loadPreset", String],
  ["savePreset", "savePreset", String],
  ["deletePreset", "deletePreset", String],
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
  for (const [method, native, convert] of NATIVES) {
    const call = getNativeFunction(native);
    bridge[method] = convert ? (arg) => call(convert(arg)) : () => call();
  }
  return Object.freeze(bridge);
}
