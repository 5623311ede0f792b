// The page's own copy of every continuous parameter's range, and the pure value logic of the
// controls: position mapping, readout text and the forgiving parser for typed values.

const hz = "Hz", ms = "ms", pc = "%", db = "dB";
const row = (label, min, max, def, skew, unit, extra = {}) =>
  Object.freeze({ label, min, max, def, skew, unit, ...extra });

export const PARAMS = Object.freeze({
  trigThreshold: row("Threshold", -60, 0, -30, 1, db),
  trigDepth: row("Depth", 0, 100, 100, 1, pc),
  trigAttack: row("Attack", 0.1, 200, 5, 0.35, ms),
  trigHold: row("Hold", 0, 1000, 80, 0.5, ms),
  trigRelease: row("Release", 1, 2000, 300, 0.35, ms),
  trigLookahead: row("Lookahead", 0, 20, 0, 1, ms),
  detectHP: row("Detect HP", 20, 2000, 20, 0.3, hz),
  detectLP: row("Detect LP", 200, 20000, 20000, 0.3, hz),
  revLevel: row("Mix", 0, 100, 70, 1, pc),
  revSize: row("Size", 0, 100, 55, 1, pc),
  revDecay: row("Decay", 0.1, 20, 2.5, 0.35, "s"),
  revPredelay: row("Pre-delay", 0, 250, 20, 0.6, ms),
  revDamping: row("Damping", 0, 100, 40, 1, pc),
  revModDepth: row("Mod", 0, 100, 25, 1, pc),
  revLowCut: row("Low Cut", 20, 1000, 120, 0.35, hz, { offAtMin: true }),
  revHighCut: row("High Cut", 100, 20000, 12000, 0.35, hz),
  revWidth: row("Width", 0, 200, 100, 1, pc),
  revAir: row("Air", 0, 100, 0, 1, pc),
  hallDiffusion: row("Diffusion", 0, 100, 70, 1, pc),
  hallBassMult: row("Bass Mult", 0.2, 4, 1.5, 0.7, ""),
  hallCrossover: row("Crossover", 40, 2000, 400, 0.4, hz),
  hallEarly: row("Early Refl", 0, 100, 25, 1, pc),
  irLength: row("IR Length", 5, 100, 100, 1, pc),
  shimmerAmount: row("Shimmer", 0, 100, 0, 1, pc),
  shimmerFeedback: row("Shim Fbk", 0, 100, 50, 1, pc),
  dlyLevel: row("Mix", 0, 100, 35, 1, pc),
  dlyTime: row("Time L", 1, 2000, 375, 0.35, ms),
  dlyFeedback: row("Feedback", 0, 110, 35, 1, pc),
  dlyLowCut: row("Low Cut", 20, 2000, 150, 0.35, hz),
  dlyHighCut: row("High Cut", 1000, 20000, 8000, 0.35, hz),
  dlyTimeR: row("Time R", 1, 2000, 250, 0.35, ms),
  eqLowFreq: row("Low Freq", 20, 1000, 120, 0.4, hz),
  eqLowGain: row("Low Gain", -24, 24, 0, 1, db),
  eqLowQ: row("Low Q", 0.2, 12, 0.707, 0.35, ""),
  eqLowMidFreq: row("LMid Freq", 100, 2000, 400, 0.5, hz),
  eqLowMidGain: row("LMid Gain", -24, 24, 0, 1, db),
  eqLowMidQ: row("LMid Q", 0.2, 24, 0.9, 0.3, ""),
  eqHiMidFreq: row("HMid Freq", 500, 8000, 2500, 0.5, hz),
  eqHiMidGain: row("HMid Gain", -24, 24, 0, 1, db),
  eqHiMidQ: row("HMid Q", 0.2, 24, 0.9, 0.3, ""),
  eqHighFreq: row("High Freq", 500, 20000, 8000, 0.4, hz),
  eqHighGain: row("High Gain", -24, 24, 0, 1, db),
  eqHighQ: row("High Q", 0.2, 12, 0.707, 0.35, ""),
  mix: row("Mix", 0, 100, 50, 1, pc),
  wetLevel: row("Wet Level", -24, 24, 0, 1, db),
  outGain: row("Output", -24, 24, 0, 1, db),
});

export const COMBO_DEFAULTS = Object.freeze({
  trigSource: 0, trigMode: 0, gateShape: 0, revEngine: 0, revPreDiv: 4, dlyDivision: 3,
  dlyDivisionR: 4, routing: 0, shimmerInterval: 0, eqLowType: 0, eqLowSlope: 1, eqHighType: 0,
  eqHighSlope: 1,
});

export const TOGGLE_DEFAULTS = Object.freeze({
  trigOn: true, revOn: true, dlyOn: true, shimOn: true, outOn: true, dlySync: true, eqOn: true,
  revPreSync: false, revFreeze: false, dlyPingPong: false, irReverse: false, wetSolo: false,
  detSolo: false,
});

export const COMBO_LABELS = Object.freeze({
  trigSource: "Source", trigMode: "Mode", gateShape: "Shape", revEngine: "Engine",
  revPreDiv: "Pre-delay", dlyDivision: "Division L", dlyDivisionR: "Division R",
  routing: "Routing", shimmerInterval: "Interval", eqLowType: "Low band",
  eqLowSlope: "Slope dB/oct", eqHighType: "High band", eqHighSlope: "Slope dB/oct",
});

export const DROPDOWN_COMBOS = Object.freeze(["routing"]);

export const CONDITIONAL_IDS = Object.freeze([
  "trigMode", "dlySync", "dlyPingPong", "revPreSync", "revEngine", "eqLowType", "eqHighType",
  "trigOn", "revOn", "dlyOn", "outOn",
]);

export function defaultValues() {
  const values = {};
  for (const [id, spec] of Object.entries(PARAMS)) values[id] = spec.def;
  Object.assign(values, COMBO_DEFAULTS, TOGGLE_DEFAULTS);
  return values;
}

const clamp01 = (x) => Math.min(1, Math.max(0, x));
export const clamp = (x, lo, hi) => Math.min(hi, Math.max(lo, x));

export function toNorm(spec, value) {
  return Math.pow(clamp01((value - spec.min) / (spec.max - spec.min)), spec.skew);
}

export function fromNorm(spec, norm) {
  return spec.min + (spec.max - spec.min) * Math.pow(clamp01(norm), 1 / spec.skew);
}

const TYPED = /^([+-]?)(\d+(?:\.\d+)?|\.\d+)\s*(khz|k|hz|db|ms|s|%|x)?$/;

export function parseTypedValue(spec, text) {
  const t = String(text ?? "").trim().toLowerCase().replace(",", ".");
  if (t === "") return null;
  const m = TYPED.exec(t);
  if (!m) return null;
  let v = Number(m[2]) * (m[1] === "-" ? -1 : 1);
  const unit = m[3];
  if (unit === "k" || unit === "khz") v *= 1000;
  else if (unit === "s" && spec.unit === "ms") v *= 1000;
  else if (unit === "ms" && spec.unit === "s") v /= 1000;
  return clamp(v, spec.min, spec.max);
}

export function formatValue(spec, value) {
  switch (spec.unit) {
    case "Hz":
      if (spec.offAtMin && value <= spec.min + 0.001) return "Off";
      if (value >= 1000) return (value / 1000).toFixed(value < 10000 ? 2 : 1) + " kHz";
      return Math.round(value) + " Hz";
    case "ms": return value.toFixed(value < 10 ? 1 : 0) + " ms";
    case "s": return value.toFixed(2) + " s";
    case "%": return Math.round(value) + "%";
    case "dB": return (value >= 0 ? "+" : "") + value.toFixed(1) + " dB";
    default: return value.toFixed(2);
  }
}

// Knob arc geometry, in a 64 x 64 view box; angles clockwise from twelve o'clock.
export const ARC_START = 225;
export const ARC_SWEEP = 270;
const ARC_R = 29;

export function arcPoint(angle) {
  const r = (angle - 90) * Math.PI / 180;
  return [32 + ARC_R * Math.cos(r), 32 + ARC_R * Math.sin(r)];
}

export function arcPath(a0, a1) {
  if (Math.abs(a1 - a0) < 0.01) return "";
  const [from, to] = a0 <= a1 ? [a0, a1] : [a1, a0];
  const [x0, y0] = arcPoint(from), [x1, y1] = arcPoint(to);
  const large = to - from > 180 ? 1 : 0;
  return `M ${x0.toFixed(2)} ${y0.toFixed(2)} A ${ARC_R} ${ARC_R} 0 ${large} 1 ${x1.toFixed(2)} ${y1.toFixed(2)}`;
}

export const isBipolar = (spec) => spec.min < 0 && spec.max > 0;

// What a knob shows for a value: the value arc's path and the pointer's rotation.
export function knobGeometry(spec, value) {
  const angle = ARC_START + ARC_SWEEP * toNorm(spec, value);
  const origin = isBipolar(spec) ? ARC_START + ARC_SWEEP * toNorm(spec, 0) : ARC_START;
  return { arc: arcPath(origin, angle), rotation: (angle - 360).toFixed(2) };
}

export const TRACK_PATH = arcPath(ARC_START, ARC_START + ARC_SWEEP);
