// The page's copies of the parameter table against the plug-in's own layout, which the C++ test
// program writes: IDs, ranges, skews, defaults and choice texts must agree, or the page shows one
// value and sends another.
import test from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import { PARAMS, COMBO_DEFAULTS, TOGGLE_DEFAULTS } from "../../../web/params.js";
import { SLIDER_PARAMS, COMBO_CHOICES, TOGGLE_PARAMS } from "../../../web/param-ids.js";

const tablePath = process.env.VANTIRO_PARAM_TABLE;
const tableReady = tablePath && fs.existsSync(tablePath);
const skip = tableReady ? false
  : `no parameter table yet (set VANTIRO_PARAM_TABLE to the file the C++ test writes; looked for ${tablePath || "nothing"})`;
const table = tableReady ? JSON.parse(fs.readFileSync(tablePath, "utf8")) : { parameters: [] };
const ofKind = (kind) => table.parameters.filter((p) => p.kind === kind);
const idsOf = (kind) => ofKind(kind).map((p) => p.id).sort();
// The plug-in holds single-precision numbers; the page's literals must round to the same ones.
const asFloat = Math.fround;

test("the layout holds 72 parameters of three kinds", { skip }, () => {
  assert.equal(table.parameters.length, 72);
  assert.equal(ofKind("float").length + ofKind("choice").length + ofKind("switch").length, 72);
});

test("the relay lists are the plug-in's, in its order", { skip }, () => {
  assert.deepEqual([...SLIDER_PARAMS], table.sliderIds);
  assert.deepEqual([...TOGGLE_PARAMS], table.toggleIds);
  assert.deepEqual(Object.keys(COMBO_CHOICES).sort(), [...table.choiceIds].sort());
  assert.deepEqual([...SLIDER_PARAMS].sort(), idsOf("float"));
  assert.deepEqual([...TOGGLE_PARAMS].sort(), idsOf("switch"));
  assert.deepEqual(Object.keys(COMBO_CHOICES).sort(), idsOf("choice"));
});

test("every continuous parameter has the layout's range, skew and default", { skip }, () => {
  assert.deepEqual(Object.keys(PARAMS).sort(), idsOf("float"));
  for (const p of ofKind("float")) {
    const row = PARAMS[p.id];
    for (const [field, page] of [["min", row.min], ["max", row.max], ["skew", row.skew], ["default", row.def]]) {
      assert.equal(asFloat(page), asFloat(p[field]), `${p.id} ${field}: the page has ${page}, the layout ${p[field]}`);
    }
  }
});

test("every choice has the layout's texts in order and its default index", { skip }, () => {
  assert.deepEqual(Object.keys(COMBO_DEFAULTS).sort(), idsOf("choice"));
  for (const p of ofKind("choice")) {
    assert.deepEqual([...COMBO_CHOICES[p.id]], p.choices, `${p.id} choices`);
    assert.equal(COMBO_DEFAULTS[p.id], p.default, `${p.id} default`);
  }
});

test("every switch has the layout's default", { skip }, () => {
  assert.deepEqual(Object.keys(TOGGLE_DEFAULTS).sort(), idsOf("switch"));
  for (const p of ofKind("switch")) assert.equal(TOGGLE_DEFAULTS[p.id], p.default, `${p.id} default`);
});
