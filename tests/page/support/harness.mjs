// Starts the loopback server and Debian's Chromium once per test file and opens the page in a
// fresh context, with the fake backend or without one (preview mode).
import { execFileSync } from "node:child_process";
import { chromium } from "playwright-core";
import { startServer } from "./server.mjs";
import { installFakeBackend, watchPolicyViolations } from "./fake-backend.js";
import { PARAMS, defaultValues } from "../../../web/params.js";
import { COMBO_CHOICES, TOGGLE_PARAMS, SLIDER_PARAMS } from "../../../web/param-ids.js";

export const NATIVE_NAMES = ["getAllParams", "getMeters", "getViewState", "setEasyMode", "setEditorScale",
  "releaseKeyboardFocus", "openAccountPage", "abSetSlot", "setUpdateCheck", "getIRInfo", "loadIRByName",
  "browseIR", "clearIR", "revealIRFolder", "irBegin", "irChunk", "irCommit", "getPresets", "loadPreset",
  "savePreset", "deletePreset"];

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const name of ["chromium", "chromium-browser"]) {
    try { return execFileSync("which", [name], { encoding: "utf8" }).trim(); } catch { /* next */ }
  }
  throw new Error("no chromium on PATH (set CHROMIUM to its path)");
}

export function backendConfig(over = {}) {
  const sliders = Object.fromEntries(SLIDER_PARAMS.map((id) => [id, PARAMS[id]]));
  return {
    sliders,
    combos: COMBO_CHOICES,
    toggles: TOGGLE_PARAMS,
    functions: NATIVE_NAMES,
    params: defaultValues(),
    viewState: { easyMode: false, version: "0.4.45", scalePercent: 100, designWidth: 1220, designHeight: 1008,
      sampleRate: 48000, abSlot: 0, updateCheck: true, update: "" },
    irInfo: { hasIR: false, name: "", available: ["Plate.wav", "Halls/Big.wav"], folder: "/data/Impulse Responses" },
    presetInfo: { current: "Init", presets: [
      { name: "Init", factory: true, category: "Basics" },
      { name: "Gated Snare", factory: true, category: "Basics" },
      { name: "Dub Echo", factory: true, category: "Delay & Rhythm" },
      { name: "Mine", factory: false, category: "" }] },
    ...over,
  };
}

export async function startBrowser() {
  const { server, origin } = await startServer();
  const browser = await chromium.launch({
    executablePath: findChromium(),
    args: ["--disable-gpu", "--disable-background-networking", "--disable-component-update",
      "--disable-sync", "--no-first-run", "--disable-quic"],
  });
  async function open({ backend = backendConfig(), clock = false, viewport = { width: 1220, height: 1008 } } = {}) {
    const context = await browser.newContext({ viewport });
    // the network is closed: anything not from the loopback server is refused
    await context.route((url) => !url.href.startsWith(origin), (route) => route.abort());
    const page = await context.newPage();
    const errors = [];
    page.on("pageerror", (e) => errors.push(String(e)));
    page.on("console", (m) => { if (m.type() === "error") errors.push(m.text()); });
    // A test that owns the clock moves it alone: time that flows on its own would fire the page's
    // timers late, by however long a loaded machine takes between two steps of the test.
    if (clock) { await page.clock.install({ time: 1000 }); await page.clock.pauseAt(2000); }
    await page.addInitScript(watchPolicyViolations);
    if (backend) await page.addInitScript(installFakeBackend, backend);
    await page.goto(origin + "/");
    await page.waitForSelector(".knob", { state: "attached" });
    return { page, errors, context, fake: (fn, arg) => page.evaluate(fn, arg) };
  }
  return {
    open,
    origin,
    async close() { await browser.close(); server.close(); },
  };
}
