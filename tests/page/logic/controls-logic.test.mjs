// Value mapping, readout and typed-value parsing of the parameter controls, and knob arcs.
import test from "node:test";
import assert from "node:assert/strict";
import { PARAMS, toNorm, fromNorm, parseTypedValue, formatValue, knobGeometry, arcPath, defaultValues } from "../../../web/params.js";
import { SLIDER_PARAMS, COMBO_CHOICES, TOGGLE_PARAMS } from "../../../web/param-ids.js";

test("the three ID lists name 72 parameters once each, and every slider has a range", () => {
  const all = [...SLIDER_PARAMS, ...Object.keys(COMBO_CHOICES), ...TOGGLE_PARAMS];
  assert.equal(all.length, 72);
  assert.equal(new Set(all).size, 72);
  assert.deepEqual([...SLIDER_PARAMS].sort(), Object.keys(PARAMS).sort());
  assert.equal(Object.keys(defaultValues()).length, 72);
});

test("toNorm and fromNorm round-trip on skewed ranges and clamp outside them", () => {
  for (const id of ["trigAttack", "detectHP", "revPredelay", "eqLowQ", "hallBassMult", "mix"]) {
    const spec = PARAMS[id];
    for (const n of [0, 0.1, 0.37, 0.5, 0.9, 1]) {
      assert.ok(Math.abs(toNorm(spec, fromNorm(spec, n)) - n) < 1e-12, `${id} at ${n}`);
    }
    assert.equal(toNorm(spec, spec.max * 10), 1);
    assert.equal(toNorm(spec, spec.min - 1000), 0);
    assert.equal(fromNorm(spec, 1.5), spec.max);
  }
  // a skew below 1 gives the low end more travel
  assert.ok(fromNorm(PARAMS.trigAttack, 0.5) < 200 / 4);
});

test("typed values are parsed forgivingly and clamped", () => {
  const cases = [
    ["revHighCut", "12.0 kHz", 12000], ["revHighCut", "12k", 12000], ["revHighCut", "12000", 12000],
    ["revHighCut", "12000 hz", 12000], ["revHighCut", "30k", 20000], ["trigRelease", "2s", 2000],
    ["revDecay", "300ms", 0.3], ["revDecay", "1,5", 1.5], ["revDecay", ".5", 0.5],
    ["eqLowGain", "100", 24], ["mix", "-5", 0], ["mix", "+40 %", 40], ["hallBassMult", "2x", 2],
    ["revDecay", "5.", null], ["revDecay", "1e3", null], ["mix", "abc", null], ["mix", "", null],
    ["mix", "   ", null], ["mix", "5 5", null], ["mix", "--5", null], ["mix", "5 kHz extra", null],
  ];
  for (const [id, text, want] of cases) {
    const got = parseTypedValue(PARAMS[id], text);
    if (want === null) assert.equal(got, null, `${id} "${text}"`);
    else assert.ok(Math.abs(got - want) < 1e-9, `${id} "${text}" gave ${got}`);
  }
});

test("readouts follow the unit of each parameter", () => {
  const cases = [
    ["revLowCut", 20, "Off"], ["revLowCut", 21, "21 Hz"], ["revHighCut", 999.6, "1000 Hz"],
    ["revHighCut", 1000, "1.00 kHz"], ["revHighCut", 1500, "1.50 kHz"], ["revHighCut", 12000, "12.0 kHz"],
    ["detectHP", 20, "20 Hz"], ["eqLowFreq", 120, "120 Hz"], ["trigAttack", 5, "5.0 ms"],
    ["dlyTime", 375, "375 ms"], ["revDecay", 2.5, "2.50 s"], ["revSize", 55, "55%"],
    ["eqLowGain", 0, "+0.0 dB"], ["trigThreshold", -30, "-30.0 dB"], ["eqLowQ", 0.707, "0.71"],
    ["hallBassMult", 1.5, "1.50"],
  ];
  for (const [id, value, want] of cases) assert.equal(formatValue(PARAMS[id], value), want, `${id} ${value}`);
});

test("knob arcs: unipolar from the start angle, bipolar from zero, none at the origin", () => {
  const gain = knobGeometry(PARAMS.eqLowGain, 0);
  assert.equal(gain.arc, "");
  assert.equal(gain.rotation, "0.00");
  const atMin = knobGeometry(PARAMS.mix, 0);
  assert.equal(atMin.arc, "");
  assert.equal(atMin.rotation, "-135.00");
  const full = knobGeometry(PARAMS.mix, 100);
  assert.equal(full.arc, "M 11.49 52.51 A 29 29 0 1 1 52.51 52.51");
  assert.equal(full.rotation, "135.00");
  // a cut on a gain knob draws from the value up to twelve o'clock
  assert.equal(knobGeometry(PARAMS.eqLowGain, -24).arc, "M 11.49 52.51 A 29 29 0 0 1 32.00 3.00");
  assert.equal(knobGeometry(PARAMS.eqLowGain, 24).arc, "M 32.00 3.00 A 29 29 0 0 1 52.51 52.51");
  assert.equal(arcPath(300, 300.005), "");
});
