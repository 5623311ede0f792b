// The graphical EQ's response: stage formulas, cascades and the total over all bands.
import test from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import { defaultValues } from "../../../web/params.js";
import { EQ_BANDS, biquadFor, stagesForBand, allStages, totalDbAt, magnitudeDb, curvePaths, nodePosition } from "../../../web/eq-math.js";

const near = (a, b, tol, msg) => assert.ok(Math.abs(a - b) <= tol, `${msg}: ${a} vs ${b}`);
const withValues = (over) => ({ ...defaultValues(), ...over });

test("all gains at 0 with shelves draw the flat line and put the nodes on it", () => {
  const v = withValues({});
  const stages = allStages(v, 48000);
  assert.equal(stages.length, 4);
  for (const f of [20, 100, 1000, 10000, 20000]) near(totalDbAt(stages, f, 48000), 0, 1e-9, `${f} Hz`);
  const { curve, fill } = curvePaths(stages, 48000);
  assert.equal(curve.split(" L ").length, 261);
  assert.ok(curve.startsWith("M 0.0 150.0 L 3.8 150.0"));
  assert.ok(fill.endsWith("L 1000 150.0 L 0 150.0 Z"));
  for (const band of EQ_BANDS) assert.equal(nodePosition(band, v, stages, 48000).y, "150.0");
});

test("stage formulas hit their defining points", () => {
  const fs_ = 48000, w = (f) => 2 * Math.PI * f / fs_;
  near(magnitudeDb(biquadFor("peak", 1000, 6, 1, fs_), w(1000)), 6, 1e-9, "peak centre");
  near(magnitudeDb(biquadFor("lowshelf", 200, -12, 0.707, fs_), w(20)), -12, 0.1, "low shelf floor");
  near(magnitudeDb(biquadFor("highshelf", 2000, 9, 0.707, fs_), w(20000)), 9, 0.3, "high shelf top");
  near(magnitudeDb(biquadFor("highpass", 1000, 0, 0.70711, fs_), w(1000)), -3.01, 0.01, "high-pass corner");
  near(magnitudeDb(biquadFor("lowpass", 1000, 0, 0.70711, fs_), w(1000)), -3.01, 0.01, "low-pass corner");
  assert.ok(magnitudeDb(biquadFor("lowpass", 1000, 0, 0.70711, fs_), w(8000)) < -35, "12 dB/oct over three octaves");
});

test("a 48 dB/oct high pass is four Butterworth stages, the last shaped by the band's Q", () => {
  const v = withValues({ eqLowType: 1, eqLowSlope: 3, eqLowQ: 1.4 });
  const stages = stagesForBand(EQ_BANDS[0], v, 48000);
  assert.equal(stages.length, 4);
  const qs = [0.50980, 0.60134, 0.89998, 2.56292 * 1.4 / 0.70711];
  stages.forEach((s, i) => assert.deepEqual(s, biquadFor("highpass", 120, 0, qs[i], 48000)));
  assert.equal(allStages(withValues({ eqLowType: 1, eqLowSlope: 3, eqHighType: 1, eqHighSlope: 3 }), 48000).length, 10);
  // at the default Q the node rides the curve about 3 dB down at its corner
  const plain = withValues({ eqLowType: 1, eqLowSlope: 3 });
  near(totalDbAt(allStages(plain, 48000), 120, 48000), -3.01, 0.05, "corner");
  assert.equal(nodePosition(EQ_BANDS[0], plain, allStages(plain, 48000), 48000).y, (150 + 3.01 / 24 * 136).toFixed(1));
});

test("slope indices beyond the table and tiny Q values stay in range", () => {
  const v = withValues({ eqHighType: 1, eqHighSlope: 9, eqHighQ: 0.001, eqLowMidQ: 0.01 });
  assert.equal(stagesForBand(EQ_BANDS[3], v, 48000).length, 4);
  assert.deepEqual(stagesForBand(EQ_BANDS[1], v, 48000)[0], biquadFor("peak", 400, 0, 0.1, 48000));
  for (const s of allStages(v, 48000)) assert.ok(s.every(Number.isFinite));
});

test("band frequencies are held to 20 Hz .. 0.45 x the sample rate, as the engine holds them", () => {
  assert.deepEqual(biquadFor("highshelf", 20000, 6, 0.707, 44100), biquadFor("highshelf", 19845, 6, 0.707, 44100));
  assert.deepEqual(biquadFor("lowpass", 20000, 0, 0.707, 22050), biquadFor("lowpass", 9922.5, 0, 0.707, 22050));
  assert.deepEqual(biquadFor("highpass", 5, 0, 0.707, 48000), biquadFor("highpass", 20, 0, 0.707, 48000));
  const v = withValues({ eqHighType: 1, eqHighSlope: 3, eqHighFreq: 20000 });
  for (const f of [20, 1000, 11000]) assert.ok(Number.isFinite(totalDbAt(allStages(v, 22050), f, 22050)));
});

// The engine's own response, written by the C++ equaliser test, must match the drawn one.
const tablePath = process.env.VANTIRO_EQ_TABLE;
const tableReady = tablePath && fs.existsSync(tablePath);
test("totalDbAt equals the engine's equaliser response from the shared table", {
  skip: tableReady ? false : `no equaliser response table yet (set VANTIRO_EQ_TABLE to the file the C++ test writes; looked for ${tablePath || "nothing"})`,
}, () => {
  const table = JSON.parse(fs.readFileSync(tablePath, "utf8"));
  assert.ok(table.cases.length > 0);
  for (const c of table.cases) {
    const v = withValues(c.params);
    const stages = allStages(v, c.sampleRate);
    for (const [f, dB] of c.points) {
      near(totalDbAt(stages, f, c.sampleRate), dB, table.toleranceDb ?? 0.05, `${c.name} at ${f} Hz`);
    }
  }
});
