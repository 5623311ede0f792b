// The IDs of the 72 parameters by relay kind, and each choice parameter's texts in index order.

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
