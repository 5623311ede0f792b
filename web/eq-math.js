// The wet equaliser's response, computed from the same biquad formulas and stage cascade as the
// audio engine's equaliser, so that the drawn curve is what is heard.

export const EQ_BANDS = Object.freeze([
  { kind: "outer", label: "L", passLabel: "HP", name: "Low", freq: "eqLowFreq", gain: "eqLowGain", q: "eqLowQ", type: "eqLowType", slope: "eqLowSlope", shelf: "lowshelf", pass: "highpass" },
  { kind: "peak", label: "LM", name: "LMid", freq: "eqLowMidFreq", gain: "eqLowMidGain", q: "eqLowMidQ" },
  { kind: "peak", label: "HM", name: "HMid", freq: "eqHiMidFreq", gain: "eqHiMidGain", q: "eqHiMidQ" },
  { kind: "outer", label: "H", passLabel: "LP", name: "High", freq: "eqHighFreq", gain: "eqHighGain", q: "eqHighQ", type: "eqHighType", slope: "eqHighSlope", shelf: "highshelf", pass: "lowpass" },
]);

export const BUTTERWORTH_Q = Object.freeze([
  null,
  [0.70711],
  [0.54120, 1.30656],
  [0.51764, 0.70711, 1.93185],
  [0.50980, 0.60134, 0.89998, 2.56292],
]);

export const REFERENCE_Q = 0.70711;

export const VIEW_W = 1000;
export const VIEW_H = 300;
export const F_MIN = 20;
export const F_MAX = 20000;
export const DB_RANGE = 24;
export const PLOT_MARGIN = 14;

const clamp = (x, lo, hi) => Math.min(hi, Math.max(lo, x));

export const xOfFreq = (f) => Math.log(f / F_MIN) / Math.log(F_MAX / F_MIN) * VIEW_W;
export const yOfDb = (dB) => VIEW_H / 2 - dB / DB_RANGE * (VIEW_H / 2 - PLOT_MARGIN);

export const isPassMode = (band, values) => band.kind === "outer" && values[band.type] === 1;

// One stage's six coefficients (b0, b1, b2, a0, a1, a2), not normalised by a0. The frequency is
// held to 20 Hz .. 0.45 x the sample rate, as the engine's equaliser does, so a band set above
// what the rate can carry is drawn where it is heard.
export function biquadFor(type, freq, gainDb, q, sampleRate) {
  const f = clamp(freq, 20, 0.45 * sampleRate);
  if (type === "highpass" || type === "lowpass") {
    const t = Math.tan(Math.PI * f / sampleRate);
    const n = type === "highpass" ? t : 1 / t;
    const c1 = 1 / (1 + n / q + n * n);
    const a2 = c1 * (1 - n / q + n * n);
    return type === "highpass"
      ? [c1, -2 * c1, c1, 1, 2 * c1 * (n * n - 1), a2]
      : [c1, 2 * c1, c1, 1, 2 * c1 * (1 - n * n), a2];
  }
  const A = Math.pow(10, gainDb / 40);
  const w = 2 * Math.PI * f / sampleRate;
  const cw = Math.cos(w), sw = Math.sin(w);
  if (type === "peak") {
    const alpha = sw / (2 * q);
    return [1 + alpha * A, -2 * cw, 1 - alpha * A, 1 + alpha / A, -2 * cw, 1 - alpha / A];
  }
  const beta = sw * Math.sqrt(A) / q;
  if (type === "lowshelf") {
    return [
      A * ((A + 1) - (A - 1) * cw + beta), 2 * A * ((A - 1) - (A + 1) * cw),
      A * ((A + 1) - (A - 1) * cw - beta), (A + 1) + (A - 1) * cw + beta,
      -2 * ((A - 1) + (A + 1) * cw), (A + 1) + (A - 1) * cw - beta,
    ];
  }
  return [
    A * ((A + 1) + (A - 1) * cw + beta), -2 * A * ((A - 1) + (A + 1) * cw),
    A * ((A + 1) + (A - 1) * cw - beta), (A + 1) - (A - 1) * cw + beta,
    2 * ((A - 1) - (A + 1) * cw), (A + 1) - (A - 1) * cw - beta,
  ];
}

export function stagesForBand(band, values, sampleRate) {
  const freq = values[band.freq], q = values[band.q];
  if (!isPassMode(band, values)) {
    const type = band.kind === "peak" ? "peak" : band.shelf;
    return [biquadFor(type, freq, values[band.gain], Math.max(0.1, q), sampleRate)];
  }
  const n = clamp(Math.trunc(values[band.slope]) + 1, 1, 4);
  return BUTTERWORTH_Q[n].map((stageQ, i) => {
    const shaped = i === n - 1 ? stageQ * Math.max(0.05, q) / REFERENCE_Q : stageQ;
    return biquadFor(band.pass, freq, 0, clamp(shaped, 0.05, 40), sampleRate);
  });
}

export const allStages = (values, sampleRate) =>
  EQ_BANDS.flatMap((band) => stagesForBand(band, values, sampleRate));

export function magnitudeDb([b0, b1, b2, a0, a1, a2], w) {
  const c1 = Math.cos(w), c2 = Math.cos(2 * w), s1 = Math.sin(w), s2 = Math.sin(2 * w);
  const nr = b0 + b1 * c1 + b2 * c2, ni = -(b1 * s1 + b2 * s2);
  const dr = a0 + a1 * c1 + a2 * c2, di = -(a1 * s1 + a2 * s2);
  const den = Math.hypot(dr, di);
  if (den < 1e-12) return 0;
  return 20 * Math.log10(Math.max(Math.hypot(nr, ni) / den, 1e-6));
}

export function totalDbAt(stages, f, sampleRate) {
  const w = 2 * Math.PI * f / sampleRate;
  let sum = 0;
  for (const stage of stages) sum += magnitudeDb(stage, w);
  return sum;
}

const one = (x) => x.toFixed(1);

// The curve and fill paths of 261 points across the plot.
export function curvePaths(stages, sampleRate) {
  const parts = [];
  for (let i = 0; i <= 260; i++) {
    const x = i / 260 * VIEW_W;
    const f = F_MIN * Math.pow(F_MAX / F_MIN, i / 260);
    const level = clamp(totalDbAt(stages, f, sampleRate), -DB_RANGE, DB_RANGE);
    parts.push(`${i === 0 ? "M" : "L"} ${one(x)} ${one(yOfDb(level))}`);
  }
  const curve = parts.join(" ");
  const zero = one(yOfDb(0));
  return { curve, fill: `${curve} L ${VIEW_W} ${zero} L 0 ${zero} Z` };
}

// Where a band's node sits: on its gain, or riding the curve at the corner of a pass filter.
export function nodePosition(band, values, stages, sampleRate) {
  const f = clamp(values[band.freq], F_MIN, F_MAX);
  const dB = isPassMode(band, values) ? totalDbAt(stages, f, sampleRate) : values[band.gain];
  return { x: one(xOfFreq(f)), y: one(yOfDb(clamp(dB, -DB_RANGE, DB_RANGE))) };
}
