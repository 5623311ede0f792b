// The EQ graph, the reverb layouts and dimming, and the stage scaling in Chromium.
import test, { before, after } from "node:test";
import assert from "node:assert/strict";
import { startBrowser } from "../support/harness.mjs";

let b;
before(async () => { b = await startBrowser(); });
after(async () => { await b?.close(); });

test("EQ: a burst of changes redraws once; pass mode puts HP on the curve; drags stay finite", async () => {
  const { page, context } = await b.open();
  await page.waitForFunction(() => window.__fake.calls.some((c) => c.name === "getAllParams"));
  const redraws = await page.evaluate(async () => {
    const { eqView } = await import("./eq-graph.js");
    const { setValue } = await import("./store.js");
    await new Promise((r) => requestAnimationFrame(r));
    let count = 0;
    const real = eqView.graph.redraw;
    eqView.graph.redraw = () => { count++; real(); };
    for (let i = 0; i < 20; i++) setValue("eqHiMidGain", i / 2);
    setValue("eqHiMidGain", NaN);
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    eqView.graph.redraw = real;
    return count;
  });
  assert.equal(redraws, 1);
  await page.locator('.choice[data-param="eqLowType"] .seg', { hasText: "High Pass" }).click();
  await page.locator('.choice[data-param="eqLowSlope"] .seg', { hasText: "48" }).click();
  const node = page.locator(".eq-node.band-1");
  assert.equal(await node.locator(".eq-node-label").textContent(), "HP");
  assert.match(await node.getAttribute("class"), /pass/);
  await page.waitForTimeout(50);
  // about -3 dB at the corner: y = 150 + 3.01 / 24 * 136
  const y = Number(/translate\(\S+ (\S+)\)/.exec(await node.getAttribute("transform"))[1]);
  assert.ok(Math.abs(y - 167.1) < 0.3, `node at ${y}`);
  // vertical drag on a pass node moves Q, not gain
  const box = await node.locator(".eq-dot").boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2 - 40);
  const readout = await page.locator(".eq-readout").textContent();
  await page.mouse.up();
  const v = await page.evaluate(async () => (await import("./store.js")).values);
  assert.equal(v.eqLowGain, 0);
  assert.ok(v.eqLowQ > 0.707);
  assert.match(readout, /^High Pass {3}120 Hz {3}48 dB\/oct {3}Q \d\.\d\d$/);
  assert.ok(!(await page.locator(".eq-curve").getAttribute("d")).includes("NaN"));
  await context.close();
});

test("reverb knobs follow the engine, moved not rebuilt, with the dimming rules", async () => {
  const { page, context } = await b.open();
  const knobIds = () => page.locator(".reverb-knobs .knob").evaluateAll((ks) => ks.map((k) => k.dataset.param));
  const size = await page.locator('.reverb-knobs .knob[data-param="revSize"]').elementHandle();
  await page.locator('.choice[data-param="revEngine"] .seg', { hasText: "Convolution" }).click();
  assert.deepEqual(await knobIds(), ["revLevel", "revSize", "irLength", "revPredelay", "revLowCut", "revHighCut", "revAir", "revWidth"]);
  assert.ok(await size.evaluate((k) => k.isConnected), "the same knob element is kept");
  assert.match(await page.locator('.toggle[data-param="revFreeze"]').getAttribute("class"), /dimmed/);
  assert.ok(await page.locator(".ir-warning").isVisible());
  await page.locator('.choice[data-param="revEngine"] .seg', { hasText: "FDN" }).click();
  assert.equal((await knobIds()).length, 10);
  assert.equal(await page.locator(".ir-panel").count(), 0);
  await page.locator('[data-panel="reverb"] .section-switch').click();
  assert.match(await page.locator('[data-panel="reverb"]').getAttribute("class"), /bypassed/);
  assert.match(await page.locator('[data-panel="shimmer"]').getAttribute("class"), /bypassed/);
  assert.match(await page.locator('[data-panel="shimmer"] .section-switch').getAttribute("class"), /dimmed/);
  assert.equal(await page.evaluate(async () => (await import("./store.js")).values.shimOn), false, "shimmer follows the reverb off");
  await context.close();
});

test("the stage scales as one block to the window", async () => {
  for (const [viewport, want] of [[{ width: 610, height: 504 }, { scale: 0.5, left: 0 }], [{ width: 1500, height: 1008 }, { scale: 1, left: 140 }]]) {
    const { page, context } = await b.open({ viewport });
    const got = await page.evaluate(() => {
      const r = document.getElementById("stage").getBoundingClientRect();
      return { scale: r.width / 1220, left: r.left };
    });
    assert.ok(Math.abs(got.scale - want.scale) < 1e-6 && Math.abs(got.left - want.left) < 0.5, JSON.stringify(got));
    await context.close();
  }
});

test("the top bar, the folder line and the EQ nodes keep their shapes whatever they show", async () => {
  const long = "Ambient Guitar Swell With A Much Longer Name";
  const { page, context } = await b.open({ backend: (await import("../support/harness.mjs")).backendConfig({
    presetInfo: { current: "Init", presets: [{ name: "Init", factory: true, category: "" }, { name: long, factory: true, category: "" }] },
    irInfo: { hasIR: false, name: "", available: [], folder: "/home/user/Documents/Quillmere/Vantiro/Impulse Responses" },
  }) });
  await page.waitForFunction(() => window.__fake.calls.some((c) => c.name === "getIRInfo"));
  const geometry = () => page.evaluate(() => {
    const r = (s) => document.querySelector(s).getBoundingClientRect();
    return { display: r(".preset-display").width, displayHeight: r(".preset-display").height,
      next: r('[aria-label="Next preset"]').left, grid: r("#grid").top };
  });
  const before = await geometry();
  await page.getByRole("button", { name: "Next preset" }).click();
  await page.waitForFunction((long) => document.querySelector(".preset-display").textContent === long, long);
  assert.deepEqual(await geometry(), before, "a long name moves nothing");
  assert.equal(await page.locator(".preset-display").getAttribute("title"), long);
  assert.ok(await page.locator(".preset-display").evaluate((e) => e.scrollWidth > e.clientWidth), "cut, not wrapped");

  // the folder line reads as the path when it fits, and keeps the folder's own name when it does not
  await page.locator('.choice[data-param="revEngine"] .seg', { hasText: "Convolution" }).click();
  const hint = page.locator(".ir-hint");
  // measured unclipped: an ellipsis shortens the text's own box
  const line = () => hint.evaluate((h) => {
    h.style.textOverflow = "clip";
    const box = h.getBoundingClientRect(), text = h.firstElementChild.getBoundingClientRect();
    h.style.textOverflow = "";
    return { fits: text.width <= box.width, left: text.left - box.left, right: box.right - text.right };
  });
  assert.equal(await hint.textContent(), "/home/user/Documents/Quillmere/Vantiro/Impulse Responses");
  const short = await line();
  assert.ok(short.fits && Math.abs(short.left) < 1, JSON.stringify(short));
  await page.evaluate(async () => (await import("./ir-panel.js")).applyIRInfo({ hasIR: false, name: "", available: [],
    folder: "/home/user/" + "a-very-long-folder-name/".repeat(12) + "Impulse Responses" }));
  const cut = await line();
  assert.ok(!cut.fits && Math.abs(cut.right) < 1, `the end of the path stays in view: ${JSON.stringify(cut)}`);

  // nodes: round dots, labels within them
  const nodes = await page.evaluate(() => [...document.querySelectorAll(".eq-node")].map((n) => {
    const dot = n.querySelector(".eq-dot").getBoundingClientRect(), label = n.querySelector(".eq-node-label").getBoundingClientRect();
    return { w: dot.width, h: dot.height, inside: label.left >= dot.left && label.right <= dot.right };
  }));
  for (const n of nodes) {
    assert.ok(Math.abs(n.w - n.h) < 0.5, `a round dot: ${JSON.stringify(n)}`);
    assert.ok(n.inside, `the label within its dot: ${JSON.stringify(n)}`);
  }
  await context.close();
});
