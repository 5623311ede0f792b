// The IR upload, presets bar, A/B control, meters, update notice and preview mode in Chromium.
import test, { before, after } from "node:test";
import assert from "node:assert/strict";
import { startBrowser, backendConfig } from "../support/harness.mjs";

let b;
before(async () => { b = await startBrowser(); });
after(async () => { await b?.close(); });

const callsOf = (page, name) => page.evaluate((name) => window.__fake.calls.filter((c) => c.name === name).map((c) => c.params), name);
const names = (page) => page.evaluate(() => window.__fake.calls.map((c) => c.name));
const clearLog = (page) => page.evaluate(() => { window.__fake.calls.length = 0; window.__fake.relay.length = 0; });
const drop = (page, files) => page.evaluate(async (files) => {
  const dt = new DataTransfer();
  for (const [name, size] of files) dt.items.add(new File([new Uint8Array(size).fill(65)], name));
  document.getElementById("grid").dispatchEvent(new DragEvent("drop", { dataTransfer: dt, bubbles: true, cancelable: true }));
}, files);

test("a dropped file goes up in chunks; an oversized one sends nothing; only the first of several", async () => {
  const { page, context } = await b.open();
  await page.waitForFunction(() => window.__fake.calls.some((c) => c.name === "getIRInfo"));
  await clearLog(page);
  await drop(page, [["room.wav", 196609], ["other.wav", 10]]);
  await page.waitForFunction(() => window.__fake.calls.some((c) => c.name === "irCommit"));
  const ir = (await page.evaluate(() => window.__fake.calls)).filter((c) => c.name.startsWith("ir"));
  assert.deepEqual(ir.map((c) => c.name), ["irBegin", "irChunk", "irChunk", "irCommit"]);
  assert.deepEqual(ir.slice(1, 3).map((c) => c.params[0].length), [262144, 4]);
  assert.equal(ir[2].params[0], "QQ==");
  assert.deepEqual(ir[3].params, ["room.wav"]);
  // the answer's name shows as the outside-folder entry
  const select = page.locator(".ir-select");
  await page.locator('.choice[data-param="revEngine"] .seg', { hasText: "Convolution" }).click();
  assert.equal(await select.locator("option:checked").textContent(), "room.wav  (outside folder)");
  assert.ok(await page.locator(".ir-warning").isHidden());

  await clearLog(page);
  await drop(page, [["huge.wav", 104857601]]);
  await page.waitForTimeout(100);
  assert.deepEqual(await names(page).then((n) => n.filter((x) => x.startsWith("ir"))), []);

  // drag-enter/leave pairs over nested elements keep the overlay until the pointer leaves the page
  const overlay = page.locator("#drop-overlay");
  await page.evaluate(() => {
    const fire = (type, target) => target.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true }));
    fire("dragenter", document.getElementById("grid"));
    fire("dragenter", document.querySelector(".knob"));
    fire("dragleave", document.getElementById("grid"));
  });
  assert.ok(await overlay.isVisible());
  await page.evaluate(() => document.body.dispatchEvent(new DragEvent("dragleave", { bubbles: true })));
  assert.ok(await overlay.isHidden());
  await context.close();
});

test("presets bar steps, saves, deletes; A/B sends one call and re-reads twice 120 ms apart", async () => {
  const { page, context } = await b.open({ clock: true });
  await page.clock.runFor(50);
  await clearLog(page);
  await page.getByRole("button", { name: "Next preset" }).click();
  await page.clock.runFor(10);
  assert.deepEqual(await callsOf(page, "loadPreset"), [["Gated Snare"]]);
  assert.equal((await callsOf(page, "getAllParams")).length, 1);
  assert.equal(await page.locator(".preset-display").textContent(), "Gated Snare");
  await page.getByRole("button", { name: "Previous preset" }).click();
  await page.getByRole("button", { name: "Previous preset" }).click();
  await page.clock.runFor(10);
  assert.deepEqual((await callsOf(page, "loadPreset")).slice(1), [["Init"], ["Mine"]]);

  await page.locator(".preset-display").click();
  const dividers = await page.locator(".preset-divider").allTextContents();
  assert.deepEqual(dividers, ["basics", "delay & rhythm", "your presets"]);
  await clearLog(page);
  await page.locator(".preset-row", { hasText: "Mine" }).hover();
  await page.getByRole("button", { name: "delete preset" }).click();
  await page.clock.runFor(10);
  assert.deepEqual(await callsOf(page, "deletePreset"), [["Mine"]]);
  assert.deepEqual(await callsOf(page, "loadPreset"), []);
  assert.equal(await page.locator(".preset-display").textContent(), "Init");

  await page.getByRole("button", { name: "Save" }).click();
  assert.equal(await page.locator(".preset-field").inputValue(), "");
  await page.keyboard.type("   ");
  await page.keyboard.press("Enter");
  assert.deepEqual(await callsOf(page, "savePreset"), []);
  await page.getByRole("button", { name: "Save" }).click();
  await page.keyboard.type("  New One ");
  await page.keyboard.press("Enter");
  await page.clock.runFor(10);
  assert.deepEqual(await callsOf(page, "savePreset"), [["New One"]]);
  assert.equal(await page.locator(".preset-display").textContent(), "New One");

  await clearLog(page);
  await page.locator(".ab .seg", { hasText: "A" }).click();
  assert.deepEqual(await callsOf(page, "abSetSlot"), []);
  await page.locator(".ab .seg", { hasText: "B" }).click();
  await page.clock.runFor(300);
  assert.deepEqual(await callsOf(page, "abSetSlot"), [[1]]);
  const reads = await page.evaluate(() => window.__fake.calls.filter((c) => c.name === "getAllParams").map((c) => c.at));
  assert.equal(reads.length, 2);
  assert.ok(Math.abs(reads[1] - reads[0] - 120) < 5, `re-reads ${reads[1] - reads[0]} ms apart`);
  assert.equal((await callsOf(page, "getPresets")).length, 1);
  assert.ok(await page.evaluate(() => document.documentElement.classList.contains("slot-b")));
  assert.deepEqual(await page.locator(".ab .seg").evaluateAll((bs) => bs.map((x) => x.title)), ["Switch to A", "You are on B"]);
  await context.close();
});

test("meter polling survives a dropped completion and skips while one is outstanding", async () => {
  const { page, context } = await b.open({ clock: true });
  await page.clock.runFor(200);
  await page.evaluate(() => { window.__fake.drop.getMeters = 1; window.__fake.calls.length = 0; });
  await page.clock.runFor(900);
  assert.equal((await callsOf(page, "getMeters")).length, 1, "no poll while the lost call is outstanding");
  await page.clock.runFor(800); // a call every 66 ms once the lost one has timed out
  assert.ok((await callsOf(page, "getMeters")).length >= 5, "polling resumed");
  await context.close();
});

test("update notice: once, from the timed checks; a late update shows only in settings", async () => {
  const late = await b.open({ clock: true });
  await late.page.clock.runFor(9500);
  await late.page.evaluate(() => { window.__fake.viewState.update = "0.5.0"; });
  await late.page.clock.runFor(5000);
  assert.equal(await late.page.locator(".notice").count(), 0);
  await late.page.getByRole("button", { name: "Settings" }).click();
  await late.page.clock.runFor(10);
  assert.equal(await late.page.locator(".settings-update").textContent(), "Version 0.5.0 is available - download it from your account");
  await late.context.close();

  const early = await b.open({ clock: true, backend: backendConfig({ viewState: { ...backendConfig().viewState, update: "0.5.0" } }) });
  await early.page.clock.runFor(2000);
  assert.equal(await early.page.locator(".notice").count(), 0);
  await early.page.clock.runFor(8000);
  assert.equal(await early.page.locator(".notice").count(), 1);
  assert.equal(await early.page.locator(".notice-title").textContent(), "VANTIRO 0.5.0 is available");
  assert.equal(await early.page.locator(".notice-body").textContent(), "You are running 0.4.45. Download the new one from your account");
  await early.page.locator(".notice .site-link").click();
  assert.deepEqual(await early.page.evaluate(() => window.__fake.calls.filter((c) => c.name === "openAccountPage").length), 1);
  assert.equal(await early.page.locator(".notice").count(), 1);
  await early.page.locator(".notice").click();
  await early.page.clock.runFor(500);
  assert.equal(await early.page.locator(".notice").count(), 0);
  await early.context.close();
});

test("names from outside reach the page as text only", async () => {
  const canary = '<img src=x onerror="window.__xss=1"><b>x</b>';
  const config = backendConfig({
    viewState: { ...backendConfig().viewState, update: canary, version: canary },
    irInfo: { hasIR: true, name: canary, available: [canary + ".wav"], folder: canary },
    presetInfo: { current: canary, presets: [{ name: canary, factory: true, category: canary }, { name: canary + "2", factory: false }] },
  });
  const { page, context, errors } = await b.open({ backend: config });
  await page.waitForFunction(() => document.getElementById("version").textContent !== "");
  await page.locator('.choice[data-param="revEngine"] .seg', { hasText: "Convolution" }).click();
  await page.locator(".preset-display").click();
  await page.waitForTimeout(2700);
  assert.equal(await page.locator(".preset-display").textContent(), canary);
  assert.equal(await page.locator(".ir-hint").textContent(), canary);
  assert.equal(await page.locator("#version").textContent(), "v" + canary);
  assert.ok((await page.locator(".notice-title").textContent()).includes(canary));
  assert.equal(await page.locator("#stage img, #stage b").count(), 1, "only the logo is an image");
  assert.equal(await page.evaluate(() => window.__xss), undefined);
  assert.deepEqual(await page.evaluate(() => window.__violations), []);
  assert.deepEqual(errors, []);
  await context.close();
});

test("preview mode: no backend, every control works on the page's own values", async () => {
  const { page, context, errors } = await b.open({ backend: null });
  assert.equal(await page.evaluate(async () => (await import("./store.js")).page.bridge), null);
  assert.ok(await page.locator("body.easy-mode").count());
  await page.locator(".preset-display").click();
  assert.deepEqual(await page.locator(".preset-name").allTextContents(),
    ["Init", "Gated Snare", "Sidechain Wash", "Ghost Tail", "Pumping Dub Delay", "Vocal Duck Plate"]);
  await page.getByRole("button", { name: "Next preset" }).click();
  assert.equal(await page.locator(".preset-display").textContent(), "Gated Snare");
  await page.locator(".ab .seg", { hasText: "B" }).click();
  assert.ok(await page.evaluate(() => document.documentElement.classList.contains("slot-b")));
  const knob = page.locator('#easy .knob[data-param="revLevel"]');
  await knob.locator(".knob-dial").dblclick();
  await knob.locator(".knob-readout").click();
  await page.keyboard.type("12");
  await page.keyboard.press("Enter");
  assert.equal(await knob.locator(".knob-readout").textContent(), "12%");
  await page.getByRole("button", { name: "Advanced" }).click();
  assert.equal(await page.locator('#grid .knob[data-param="revLevel"] .knob-readout').textContent(), "12%");
  assert.deepEqual(errors.filter((e) => !e.includes("window.__JUCE__")), []);
  assert.deepEqual(await page.evaluate(() => window.__violations), []);
  await context.close();
});
