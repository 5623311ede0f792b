// The bridge and the controls against the fake backend: what reaches the relays and natives.
import test, { before, after } from "node:test";
import assert from "node:assert/strict";
import { startBrowser, NATIVE_NAMES, backendConfig } from "../support/harness.mjs";

let b;
before(async () => { b = await startBrowser(); });
after(async () => { await b?.close(); });

const relayOf = (page, id) => page.evaluate((id) => window.__fake.relay.filter((e) => e.id === id && e.eventType === "valueChanged").map((e) => e.value), id);
const callsOf = (page, name) => page.evaluate((name) => window.__fake.calls.filter((c) => c.name === name).map((c) => c.params), name);
const clearLog = (page) => page.evaluate(() => { window.__fake.calls.length = 0; window.__fake.relay.length = 0; });

test("the page builds, reads its state and binds every native without errors", async () => {
  const { page, errors, context } = await b.open();
  await page.waitForFunction(() => document.getElementById("version").textContent === "v0.4.45");
  const called = await page.evaluate(() => [...new Set(window.__fake.calls.map((c) => c.name))]);
  for (const name of ["getViewState", "getPresets", "getAllParams", "getIRInfo", "releaseKeyboardFocus"]) assert.ok(called.includes(name), name);
  // every native name is bound: no warning about an unknown binding, and the bridge has all 21
  assert.deepEqual(errors, []);
  assert.deepEqual(await page.evaluate(() => window.__violations), []);
  assert.equal(await page.locator("body.easy-mode").count(), 0, "view state asked for the advanced view");
  assert.equal(NATIVE_NAMES.length, 21);
  await context.close();
});

test("knobs, choices, toggles and typed values send what they show", async () => {
  const { page, context } = await b.open();
  await page.waitForFunction(() => window.__fake.propertiesSent.size >= 72);
  await clearLog(page);
  const mix = page.locator('#grid .knob[data-param="mix"]');
  const dial = mix.locator(".knob-dial");
  const box = await dial.boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2 - 50);
  await page.mouse.up();
  const sent = await relayOf(page, "__juce__slidermix");
  assert.ok(sent.length >= 1);
  assert.ok(Math.abs(sent.at(-1) - 80) < 0.01, `mix sent ${sent.at(-1)}`);
  assert.equal(await mix.locator(".knob-readout").textContent(), "80%");

  // typed value on a skewed knob arrives as the plain value
  await page.locator('#grid .knob[data-param="dlyHighCut"] .knob-readout').click();
  await page.keyboard.type("12k");
  await page.keyboard.press("Enter");
  const cut = await relayOf(page, "__juce__sliderdlyHighCut");
  assert.ok(Math.abs(cut.at(-1) - 12000) < 0.01, `high cut sent ${cut.at(-1)}`);
  assert.equal(await page.locator('#grid .knob[data-param="dlyHighCut"] .knob-readout').textContent(), "12.0 kHz");

  // segmented choice: index 2 of 3 goes out as the framework's normalised choice value
  await page.locator('.choice[data-param="trigMode"] .seg', { hasText: "Inverse" }).click();
  assert.deepEqual(await relayOf(page, "__juce__comboBoxtrigMode"), [1]);
  await page.locator('.choice[data-param="routing"] select').selectOption("2");
  assert.deepEqual(await relayOf(page, "__juce__comboBoxrouting"), [1]);
  await page.locator('.toggle[data-param="dlyPingPong"]').click();
  assert.deepEqual(await relayOf(page, "__juce__toggledlyPingPong"), [true]);
  assert.equal(await page.locator('#grid .knob[data-param="dlyTime"] .knob-label').textContent(), "Time L");

  // the bridge's own rules: clamping, texts, unknown names, forced booleans
  await page.evaluate(async () => {
    const { bridge } = (await import("./store.js")).page;
    bridge.pushParam("mix", 0, 1.3);
    bridge.pushParam("mix", 0, -0.2);
    bridge.pushParam("routing", "Delay > Reverb");
    bridge.pushParam("routing", "Sideways");
    bridge.pushParam("revEngine", 2);
    bridge.pushParam("nothing", 1);
    bridge.setEasyMode("yes");
    bridge.setUpdateCheck(0);
  });
  assert.deepEqual((await relayOf(page, "__juce__slidermix")).slice(-2), [100, 0]);
  assert.deepEqual((await relayOf(page, "__juce__comboBoxrouting")).slice(-1), [1]);
  assert.deepEqual(await relayOf(page, "__juce__comboBoxrevEngine"), [1]);
  assert.equal(await page.evaluate(() => window.__fake.relay.filter((e) => e.id.endsWith("nothing")).length), 0);
  assert.deepEqual(await callsOf(page, "setEasyMode"), [[true]]);
  assert.deepEqual(await callsOf(page, "setUpdateCheck"), [[false]]);
  await context.close();
});

test("values pushed before the relay properties arrive are sent right once they do", async () => {
  const { page, context } = await b.open({ backend: backendConfig({ autoProperties: false }) });
  const knob = page.locator('#grid .knob[data-param="dlyLowCut"]');
  await knob.locator(".knob-readout").click();
  await page.keyboard.type("1000");
  await page.keyboard.press("Enter");
  await page.locator('.choice[data-param="trigMode"] .seg', { hasText: "Gate" }).click();
  await page.locator('.choice[data-param="trigMode"] .seg', { hasText: "Inverse" }).click();
  assert.deepEqual(await relayOf(page, "__juce__sliderdlyLowCut"), []);
  assert.deepEqual(await relayOf(page, "__juce__comboBoxtrigMode"), []);
  await page.evaluate(() => window.__fake.sendAllProperties());
  await page.waitForFunction(() => window.__fake.relay.some((e) => e.id === "__juce__sliderdlyLowCut"));
  const time = await relayOf(page, "__juce__sliderdlyLowCut");
  assert.equal(time.length, 1);
  assert.ok(Math.abs(time[0] - 1000) < 0.01, `low cut sent ${time[0]}`);
  assert.deepEqual(await relayOf(page, "__juce__comboBoxtrigMode"), [1]);
  await context.close();
});

const report = (page, id, value) => page.evaluate(([id, value]) =>
  window.__JUCE__.backend.emitByBackend(id, JSON.stringify({ eventType: "valueChanged", value })), [id, value]);
const readout = (page, id) => page.locator(`#grid .knob[data-param="${id}"] .knob-readout`).textContent();

test("values the relays report move the controls and go nowhere; a knob being dragged stays with the pointer", async () => {
  const { page, context } = await b.open();
  await page.waitForFunction(() => window.__fake.propertiesSent.size >= 72);
  await page.waitForTimeout(50);
  await clearLog(page);
  const rotation = () => page.locator('#grid .knob[data-param="revDecay"] .knob-dial').evaluate((d) => d.style.getPropertyValue("--rot"));
  const before = await rotation();
  await report(page, "__juce__sliderrevDecay", 10);
  await report(page, "__juce__comboBoxrouting", 1);
  await report(page, "__juce__toggledlyPingPong", true);
  assert.equal(await readout(page, "revDecay"), "10.00 s");
  assert.notEqual(await rotation(), before);
  assert.equal(await page.locator('.choice[data-param="routing"] select').inputValue(), "2");
  assert.ok(await page.locator('.toggle[data-param="dlyPingPong"]').evaluate((e) => e.classList.contains("on")));
  assert.equal(await page.locator('#grid .knob[data-param="dlyTime"] .knob-label').textContent(), "Time L");
  assert.deepEqual(await page.evaluate(() => window.__fake.relay), [], "a reported value is never sent back");

  // a report arriving mid-drag neither moves the knob nor changes where the drag goes on from
  const dial = page.locator('#grid .knob[data-param="mix"] .knob-dial');
  const box = await dial.boundingBox();
  const x = box.x + box.width / 2, y = box.y + box.height / 2;
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x, y - 25);
  await report(page, "__juce__slidermix", 10);
  assert.equal(await readout(page, "mix"), "65%");
  await page.mouse.move(x, y - 50);
  await page.mouse.up();
  assert.equal(await readout(page, "mix"), "80%");
  assert.ok(Math.abs((await relayOf(page, "__juce__slidermix")).at(-1) - 80) < 0.01);

  // later the echo of the page's own value is quiet, and an outside change shows again
  await page.waitForTimeout(350);
  await report(page, "__juce__slidermix", 20);
  assert.equal(await readout(page, "mix"), "20%");
  await context.close();
});

test("double-click on a knob resets it to its default in Chromium, where the captured pointer's events land on the knob", async () => {
  const { page, context } = await b.open();
  await page.waitForFunction(() => window.__fake.propertiesSent.size >= 72);
  const dial = page.locator('#grid .knob[data-param="revDecay"] .knob-dial');
  const box = await dial.boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.wheel(0, -100);
  assert.notEqual(await readout(page, "revDecay"), "2.50 s");
  await clearLog(page);
  await dial.dblclick();
  assert.equal(await readout(page, "revDecay"), "2.50 s");
  assert.ok(Math.abs((await relayOf(page, "__juce__sliderrevDecay")).at(-1) - 2.5) < 1e-3);
  // the read-out's own double-click types, it does not reset
  await page.locator('#grid .knob[data-param="revDecay"] .knob-readout').dblclick();
  assert.ok(await page.locator('#grid .knob[data-param="revDecay"]').evaluate((k) => k.classList.contains("editing")));
  await context.close();
});
