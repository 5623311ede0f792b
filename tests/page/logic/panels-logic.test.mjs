// Scope history, the dimming rules, the IR dropdown, preset stepping and the upload sequence.
import test from "node:test";
import assert from "node:assert/strict";
import { defaultValues } from "../../../web/params.js";
import { createHistory, pointX, levelY, readingsOf, HISTORY_POINTS, MAX_READINGS } from "../../../web/scope-history.js";
import { conditionalStates } from "../../../web/rules.js";
import { irEntries, normaliseIRInfo, stepPreset, presetRows, normalisePresetInfo } from "../../../web/lists.js";
import { createUploader, toBase64, CHUNK_BYTES, MAX_DROP_BYTES } from "../../../web/upload.js";

test("scope history: levels clamp, gaps break the trace, 480 points at most", () => {
  const h = createHistory();
  h.push(-80, 1.5, 1);
  h.push(10, -1, 20);
  assert.deepEqual(h.points, [{ level: 0, gain: 1 }, { level: 1, gain: 0 }]);
  h.push(-30, 0.5, 20 + 151);
  assert.deepEqual(h.points, [{ level: 0.5, gain: 0.5 }]);
  for (let t = 1000; t < 1000 + 5 * 200; t += 200) h.push(-30, 1, t);
  assert.equal(h.points.length, 1);
  for (let i = 0; i < HISTORY_POINTS + 5; i++) h.push(-60 + (i % 60), 1, 5000 + i * 33);
  assert.equal(h.points.length, HISTORY_POINTS);
  assert.equal(h.points[0].level, 5 / 60);
  h.reset();
  h.push(-30, 1, 999999);
  assert.equal(h.points.length, 1);
  // newest at the right edge; a full history spans the width; insets of 4 px
  assert.equal(pointX(9, 10, 479), 479);
  assert.equal(pointX(0, HISTORY_POINTS, 479), 0);
  assert.equal(levelY(0, 110), 106);
  assert.equal(levelY(1, 110), 4);
  assert.equal(levelY(0.5, 110), 55);
});

test("meter answers: every reading taken since the last call, else the answer's own", () => {
  const r = (trigger, gain) => ({ trigger, gain });
  const many = Array.from({ length: 20 }, (_, i) => r(-i, 1));
  const cases = [
    // [answer, readings due since the previous answer, readings pushed]
    [{ ...r(-20, 0.5), readings: [r(-40, 1), r(-30, 0.8)] }, 2, [r(-40, 1), r(-30, 0.8)]],
    [{ ...r(-20, 0.5), readings: [r(-40, 1)] }, 7.6, [r(-40, 1)]],
    // no audio runs: the answer's own reading keeps the trace's pace
    [{ ...r(-20, 0.5), readings: [] }, 2, [r(-20, 0.5), r(-20, 0.5)]],
    [{ ...r(-20, 0.5) }, 7.6, Array(8).fill(r(-20, 0.5))],
    [{ ...r(-20, 0.5) }, 0.2, [r(-20, 0.5)]],
    [{ ...r(-20, 0.5) }, 1e9, Array(MAX_READINGS).fill(r(-20, 0.5))],
    [{ ...r(-20, 0.5) }, NaN, [r(-20, 0.5)]],
    [{ ...r(-20, 0.5), readings: [null, 3, r("-6", "1")] }, 2, [r(-6, 1)]],
    [{ ...r(-20, 0.5), readings: many }, 2, many.slice(-MAX_READINGS)],
    [null, 2, []],
    ["junk", 2, []],
  ];
  for (const [answer, due, expected] of cases) assert.deepEqual(readingsOf(answer, due), expected, `${JSON.stringify(answer)} ${due}`);
});

const rules = (over, hasIR = false) => conditionalStates({ ...defaultValues(), ...over }, hasIR);

test("conditional rules, one row per rule", () => {
  const cases = [
    // [settings, hasIR, dimmed, not dimmed]
    [{}, false, ["gateShape", "dlyTime", "dlyTimeR", "dlyDivisionR", "revPreDiv", "eqLowSlope", "eqHighSlope"],
      ["dlyDivision", "revPredelay", "revFreeze", "shimOn", "revLevel"]],
    [{ trigMode: 1 }, false, [], ["gateShape"]],
    [{ dlySync: false }, false, ["dlyDivision", "dlyTimeR", "dlyDivisionR"], ["dlyTime"]],
    [{ dlySync: false, dlyPingPong: true }, false, ["dlyDivision", "dlyDivisionR"], ["dlyTime", "dlyTimeR"]],
    [{ dlySync: true, dlyPingPong: true }, false, ["dlyTime", "dlyTimeR"], ["dlyDivision", "dlyDivisionR"]],
    [{ revPreSync: true }, false, ["revPredelay"], ["revPreDiv"]],
    [{ revEngine: 2 }, false, ["revFreeze"], []],
    [{ revOn: false }, false, ["shimOn", "shimmerAmount", "shimmerFeedback", "shimmerInterval", "revLevel"], []],
    [{ dlyOn: false, trigOn: false, outOn: false }, false, ["dlyLevel", "trigDepth", "wetLevel"], []],
    [{ eqLowType: 1, eqHighType: 1 }, false, [], ["eqLowSlope", "eqHighSlope"]],
  ];
  for (const [over, hasIR, dimmed, live] of cases) {
    const s = rules(over, hasIR);
    for (const id of dimmed) assert.ok(s.dimmed.has(id), `${JSON.stringify(over)}: ${id} dimmed`);
    for (const id of live) assert.ok(!s.dimmed.has(id), `${JSON.stringify(over)}: ${id} live`);
  }
  assert.deepEqual(rules({}).labels, { dlyDivision: "Division", dlyTime: "Time" });
  assert.deepEqual(rules({ dlyPingPong: true }).labels, { dlyDivision: "Division L", dlyTime: "Time L" });
  assert.equal(rules({}).shimmerBypassed, false);
  assert.equal(rules({ shimOn: false }).shimmerBypassed, true);
  assert.equal(rules({ revOn: false }).shimmerBypassed, true);
  const conv = rules({ revEngine: 2 });
  assert.deepEqual([conv.engine, conv.irPanelShown, conv.irWarningShown], [2, true, true]);
  assert.equal(rules({ revEngine: 2 }, true).irWarningShown, false);
  assert.deepEqual([rules({}).irPanelShown, rules({}).irWarningShown], [false, false]);
});

test("IR dropdown entries: placeholder, names without extensions, outside-folder entry", () => {
  const info = (over) => normaliseIRInfo({ hasIR: false, name: "", available: [], folder: "", ...over });
  const folder = irEntries(info({ available: ["Kick Room.WAV", "Halls/Big.aiff", "Plate.flac", "x.aif"], folder: "/ir" }));
  assert.deepEqual(folder.entries.map((e) => e.text),
    ["select an impulse response...", "Kick Room", "Halls/Big", "Plate", "x"]);
  assert.equal(folder.entries[1].value, "Kick Room.WAV");
  assert.deepEqual([folder.selected, folder.hint], [0, "/ir"]);
  const loaded = irEntries(info({ hasIR: true, name: "Plate.flac", available: ["a.wav", "Plate.flac"] }));
  assert.equal(loaded.selected, 2);
  const outside = irEntries(info({ hasIR: true, name: "Far.wav", available: [] }));
  assert.deepEqual(outside.entries, [
    { value: "", text: "folder is empty - drop .wav files in it" },
    { value: "", text: "Far.wav  (outside folder)" }]);
  assert.deepEqual([outside.selected, outside.hint], [1, "drop a .wav / .aiff anywhere on the plugin"]);
  assert.deepEqual(normaliseIRInfo({ hasIR: 1, name: 5, available: "x" }), { hasIR: true, name: "", available: [], folder: "", partial: false });
  const partial = irEntries(info({ available: ["a.wav", "b.wav"], folder: "/ir", partial: true }));
  assert.equal(partial.hint, "/ir - folder too big: only 2 files listed");
});

test("preset stepping wraps, and dividers follow the groups in list order", () => {
  const list = [{ name: "One" }, { name: "Two" }, { name: "Three" }];
  const cases = [["One", 1, "Two"], ["One", -1, "Three"], ["Three", 1, "One"], ["Missing", 1, "One"], ["Missing", -1, "Three"]];
  for (const [current, step, want] of cases) assert.equal(stepPreset(list, current, step), want);
  assert.equal(stepPreset([], "Init", 1), null);
  const rows = presetRows(normalisePresetInfo({ presets: [
    { name: "Init", factory: true, category: "Basics" },
    { name: "Echo", factory: true, category: "Delay & Rhythm" },
    { name: "Mine", factory: false, category: "" },
    { name: "Also", factory: false },
  ] }).presets, "Mine");
  assert.deepEqual(rows, [
    { divider: "basics" }, { name: "Init", current: false, deletable: false },
    { divider: "delay & rhythm" }, { name: "Echo", current: false, deletable: false },
    { divider: "your presets" }, { name: "Mine", current: true, deletable: true },
    { name: "Also", current: false, deletable: true }]);
  assert.deepEqual(presetRows([], "Init"), [{ divider: "no presets found" }]);
  assert.deepEqual(normalisePresetInfo({ current: 3, presets: "x" }), { current: "", presets: [] });
});

function fakeBridge() {
  const calls = [];
  const answer = (name, value) => (...args) => { calls.push([name, ...args]); return Promise.resolve(value); };
  return { calls, irBegin: answer("irBegin", true), irChunk: answer("irChunk", true), irCommit: answer("irCommit", { hasIR: true }) };
}
const file = (size, name = "room.wav") => ({ name, size, arrayBuffer: async () => new Uint8Array(size).fill(7).buffer });

test("upload sends begin, chunks that decode alone, commit; refuses oversize files", async () => {
  const cases = [[0, []], [CHUNK_BYTES, [262144]], [CHUNK_BYTES + 1, [262144, 4]]];
  for (const [size, lengths] of cases) {
    const bridge = fakeBridge();
    const infos = [];
    await createUploader(bridge, (i) => infos.push(i))(file(size));
    assert.deepEqual(bridge.calls.map((c) => c[0]), ["irBegin", ...lengths.map(() => "irChunk"), "irCommit"]);
    assert.deepEqual(bridge.calls.filter((c) => c[0] === "irChunk").map((c) => c[1].length), lengths);
    assert.deepEqual(bridge.calls.at(-1), ["irCommit", "room.wav"]);
    assert.deepEqual(infos, [{ hasIR: true }]);
    if (size === CHUNK_BYTES + 1) assert.ok(bridge.calls[2][1].endsWith("=="));
    if (size === CHUNK_BYTES) assert.ok(!bridge.calls[1][1].includes("="));
  }
  const bridge = fakeBridge();
  await createUploader(bridge, () => {})({ name: "huge.wav", size: MAX_DROP_BYTES + 1, arrayBuffer: () => assert.fail("read") });
  assert.deepEqual(bridge.calls, []);
});

test("a second upload waits for the running one", async () => {
  const bridge = fakeBridge();
  const upload = createUploader(bridge, () => {});
  upload(file(10, "a.wav"));
  await upload(file(10, "b.wav"));
  assert.deepEqual(bridge.calls.map((c) => c[0] + (c[0] === "irCommit" ? c[1] : "")),
    ["irBegin", "irChunk", "irCommita.wav", "irBegin", "irChunk", "irCommitb.wav"]);
});

test("toBase64 is standard base64 across its 8192-byte slices", () => {
  const bytes = Uint8Array.from({ length: 20000 }, (_, i) => (i * 37) & 255);
  assert.equal(toBase64(bytes), Buffer.from(bytes).toString("base64"));
});
