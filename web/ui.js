// The page's main module: builds the stage, its two views and six panels, reads the plug-in's
// state at start and keeps the dimming rules and the stage scale current.
import { createBridge } from "./juce-bridge.js";
import { el, svg, button, append } from "./dom.js";
import { defaultValues } from "./params.js";
import { conditionalStates } from "./rules.js";
import { values, page, controlRoots, controls, updateControls, setValue, takeReportedValue } from "./store.js";
import { createKnob, createCombo, createToggle, createSectionSwitch, labelledControl } from "./controls.js";
import { createEQGraph, queueEQRedraw, eqView } from "./eq-graph.js";
import { irState, applyIRInfo, createIRPanel, installDropTarget, irPanelParts } from "./ir-panel.js";
import { createPresetBar, createAbControl, applyPresetInfo, seedPreviewPresets, setAbSlot } from "./presets-bar.js";
import { createScope, startMeters, createSettingsUI, announceUpdateIfAny, updateInfo } from "./scope.js";

export const ZOOM_STEPS = [70, 80, 90, 100, 110, 120];

export const REVERB_LAYOUTS = [
  [["revLevel", "revSize", "revDecay"], ["revPredelay", "revDamping", "revModDepth"],
    ["revLowCut", "revHighCut", "revAir", "revWidth"], ["hallDiffusion", "hallBassMult", "hallCrossover", "hallEarly"]],
  [["revLevel", "revSize", "revDecay"], ["revPredelay", "revDamping", "revModDepth"],
    ["revLowCut", "revHighCut", "revAir", "revWidth"]],
  [["revLevel", "revSize", "irLength"], ["revPredelay", "revLowCut", "revHighCut"], ["revAir", "revWidth"]],
];

const view = { designWidth: 1220, designHeight: 1008, easy: true };
const parts = {};

const row = (...children) => append(el("div", "row"), ...children);

export function panel(title, ...children) {
  const section = el("section", "panel");
  section.dataset.panel = title.toLowerCase().replace(/\s+/g, "-");
  const head = append(el("div", "panel-head"), el("h2", "panel-title", title));
  const body = el("div", "panel-body");
  for (const child of children) {
    if (child.classList.contains("section-switch")) {
      head.appendChild(child);
      section.classList.toggle("bypassed", !values[child.dataset.param]);
    } else body.appendChild(child);
  }
  return append(section, head, body);
}

export function relabel(id, text) {
  for (const c of controls.get(id) ?? []) c.setLabel?.(text);
}

export function createReverbKnobs() {
  const area = el("div", "reverb-knobs");
  const knobs = new Map();
  for (const layout of REVERB_LAYOUTS) {
    for (const id of layout.flat()) if (!knobs.has(id)) knobs.set(id, createKnob(id));
  }
  parts.reverb = { area, knobs, shown: null };
  return area;
}

// Knobs are moved, never rebuilt, so the registry keeps live elements and a knob being dragged
// stays under the pointer.
export function layoutReverbKnobs(engine) {
  const r = parts.reverb;
  const index = REVERB_LAYOUTS[engine] ? engine : 0;
  if (r.shown === index) return;
  r.shown = index;
  r.area.replaceChildren(...REVERB_LAYOUTS[index].map((ids) => row(...ids.map((id) => r.knobs.get(id)))));
}

export function refreshConditionalStates() {
  if (!parts.reverb) return;
  const s = conditionalStates(values, irState.hasIR);
  for (const [id, list] of controls) {
    const dim = s.dimmed.has(id);
    for (const c of list) c.root.classList.toggle("dimmed", dim);
  }
  for (const [id, text] of Object.entries(s.labels)) relabel(id, text);
  layoutReverbKnobs(s.engine);
  parts.shimmerPanel.classList.toggle("bypassed", s.shimmerBypassed);
  const ir = irPanelParts();
  if (ir) {
    if (s.irPanelShown && !ir.root.isConnected) parts.reverbBody.appendChild(ir.root);
    if (!s.irPanelShown) ir.root.remove();
    ir.warning.hidden = !s.irWarningShown;
  }
}

export function applyStageScale() {
  const stage = document.getElementById("stage");
  const w = window.innerWidth, h = window.innerHeight;
  const scale = Math.min(w / view.designWidth, h / view.designHeight);
  stage.style.setProperty("width", `${view.designWidth}px`);
  stage.style.setProperty("height", `${view.designHeight}px`);
  stage.style.setProperty("transform", `scale(${scale})`);
  stage.style.setProperty("left", `${Math.max(0, (w - view.designWidth * scale) / 2)}px`);
  stage.style.setProperty("top", `${Math.max(0, (h - view.designHeight * scale) / 2)}px`);
}

export function applyMode(easy, push) {
  view.easy = easy;
  document.body.classList.toggle("easy-mode", easy);
  parts.easyButton.classList.toggle("on", easy);
  parts.advancedButton.classList.toggle("on", !easy);
  if (push && page.bridge) page.bridge.setEasyMode(easy);
  eqView.graph?.redraw();
  // at once: the scope just shown must not appear for a moment without its inner shadow
  page.drawScope();
  if (easy) parts.video.pause();
  else parts.video.play()?.catch(() => { /* the view may not play this video; it is decoration */ });
}

// WebKitGTK's media player reads only http(s) and blob: addresses, not the page's own scheme, so
// the video is fetched and played from a blob; where the fetch fails it gets the plain address.
async function loadVideo(video, src) {
  try {
    const response = await fetch(src);
    if (!response.ok) throw new Error(`${response.status}`);
    video.src = URL.createObjectURL(await response.blob());
  } catch {
    video.src = src;
  }
  if (view.easy) video.pause();
  else video.play()?.catch(() => { /* decoration only */ });
}

export function renderVersionLine(version) {
  page.versionText = version ? `v${version}` : "";
  document.getElementById("version").textContent = page.versionText;
}

function gearIcon() {
  const icon = svg("svg", { viewBox: "0 0 24 24", width: 20, height: 20, class: "gear-icon", "aria-hidden": "true" });
  const teeth = [];
  for (let i = 0; i < 8; i++) {
    const a = i * Math.PI / 4;
    const at = (r, da) => `${(12 + r * Math.cos(a + da)).toFixed(2)} ${(12 + r * Math.sin(a + da)).toFixed(2)}`;
    // a tooth 3.3 wide at the root (radius 7.6) and 4.7 at the tip (radius 11)
    const root = Math.asin(1.65 / 7.6), tip = Math.asin(2.35 / 11);
    teeth.push(`M ${at(7.6, -root)} L ${at(11, -tip)} L ${at(11, tip)} L ${at(7.6, root)} Z`);
  }
  const ring = "M 12 4.2 A 7.8 7.8 0 1 1 11.99 4.2 Z M 12 8.4 A 3.6 3.6 0 1 0 12.01 8.4 Z";
  icon.appendChild(svg("path", { d: `${teeth.join(" ")} ${ring}` }));
  return icon;
}

function createTopBar(settingsUI) {
  const bar = document.getElementById("header-controls");
  const zoom = el("select", "dropdown zoom");
  zoom.setAttribute("aria-label", "Zoom");
  for (const p of ZOOM_STEPS) zoom.add(new Option(`${p}%`, String(p)));
  zoom.value = "100";
  zoom.addEventListener("change", () => page.bridge?.setEditorScale(Number(zoom.value)));
  parts.zoom = zoom;
  parts.easyButton = button("seg", "Easy", () => applyMode(true, true));
  parts.advancedButton = button("seg", "Advanced", () => applyMode(false, true));
  const gear = button("seg gear", null, () => settingsUI.toggle());
  gear.title = "Settings";
  gear.setAttribute("aria-label", "Settings");
  gear.appendChild(gearIcon());
  const monitor = labelledControl("Monitor", row(createToggle("wetSolo", "Wet Solo"), createToggle("detSolo", "Listen")));
  append(bar, createPresetBar(), createAbControl(), labelledControl("Zoom", zoom),
    labelledControl("View", append(el("div", "segmented"), parts.easyButton, parts.advancedButton, gear)),
    append(el("div", "advanced-only top-group"), createCombo("revEngine"), monitor));
}

function createEasyView(scope) {
  const easy = document.getElementById("easy");
  const big = (id, label) => createKnob(id, { big: true, label });
  append(easy,
    append(el("div", "easy-knobs"), big("revLevel", "Reverb"), big("dlyLevel", "Delay"), big("trigDepth", "Duck"), big("wetLevel", "Wet Level")),
    scope.addCanvas("scope easy-scope"));
}

function createPanels(scope) {
  const grid = document.getElementById("grid");
  const knobs = (...ids) => row(...ids.map((id) => createKnob(id)));
  const trigger = panel("Trigger", createSectionSwitch("trigOn"),
    row(createCombo("trigSource"), createCombo("trigMode"), createCombo("gateShape")),
    scope.addCanvas("scope"),
    knobs("trigThreshold", "trigDepth", "trigAttack", "trigHold"),
    knobs("trigRelease", "trigLookahead", "detectHP", "detectLP"));
  const reverb = panel("Reverb", createSectionSwitch("revOn"),
    row(createToggle("revFreeze", "Freeze"), createToggle("revPreSync", "Pre-delay Sync"), createCombo("revPreDiv")),
    createReverbKnobs());
  parts.reverbBody = reverb.querySelector(".panel-body");
  createIRPanel();
  const shimmer = panel("Shimmer", createSectionSwitch("shimOn"),
    row(createCombo("shimmerInterval"), createKnob("shimmerAmount"), createKnob("shimmerFeedback")));
  parts.shimmerPanel = shimmer;
  const delay = panel("Delay", createSectionSwitch("dlyOn"),
    row(createCombo("dlyDivision"), createCombo("dlyDivisionR"), createToggle("dlySync", "Sync"), createToggle("dlyPingPong", "Ping-Pong")),
    knobs("dlyLevel", "dlyTime", "dlyTimeR"), knobs("dlyFeedback", "dlyLowCut", "dlyHighCut"));
  const eq = panel("Wet EQ", createSectionSwitch("eqOn"), createEQGraph().root);
  const video = el("video", "raster");
  video.muted = true;
  video.loop = true;
  video.autoplay = true;
  video.playsInline = true;
  parts.video = video;
  loadVideo(video, "img/raster.mp4");
  const routing = createCombo("routing");
  routing.classList.add("routing");
  const output = panel("Output", createSectionSwitch("outOn"),
    row(createKnob("mix"), createKnob("wetLevel"), createKnob("outGain"), routing),
    append(el("div", "screen"), video));
  append(grid, trigger, reverb, shimmer, delay, eq, output);
}

export function build() {
  Object.assign(values, defaultValues());
  const scope = createScope();
  const settingsUI = createSettingsUI();
  parts.settings = settingsUI;
  createTopBar(settingsUI);
  if (!page.bridge) seedPreviewPresets();
  createEasyView(scope);
  createPanels(scope);
  document.getElementById("stage").appendChild(settingsUI.root);
  setTimeout(announceUpdateIfAny, 2500);
  setTimeout(announceUpdateIfAny, 9000);
  installDropTarget();
  applyStageScale();
  window.addEventListener("resize", applyStageScale);
  applyMode(true, false);
  eqView.graph.redraw();
  refreshConditionalStates();
  return scope;
}

function takeViewState(v) {
  if (!v || typeof v !== "object") return;
  if (typeof v.sampleRate === "number" && v.sampleRate > 0) eqView.sampleRate = v.sampleRate;
  if (typeof v.abSlot === "number") setAbSlot(v.abSlot);
  updateInfo.version = typeof v.update === "string" ? v.update : "";
  parts.settings.setChecked(v.updateCheck !== false);
  parts.settings.redraw();
  renderVersionLine(typeof v.version === "string" ? v.version : "");
  if (v.designWidth > 0) view.designWidth = v.designWidth;
  if (v.designHeight > 0) view.designHeight = v.designHeight;
  if (ZOOM_STEPS.includes(v.scalePercent)) parts.zoom.value = String(v.scalePercent);
  applyStageScale();
  applyMode(Boolean(v.easyMode), false);
  eqView.graph.redraw();
}

export function syncFromPlugin() {
  if (!page.bridge) return;
  page.bridge.getViewState().then(takeViewState);
  page.bridge.getPresets().then(applyPresetInfo);
  resyncFromPlugin();
}

export function resyncFromPlugin() {
  if (!page.bridge) return;
  page.bridge.getAllParams().then((all) => {
    if (all && typeof all === "object") {
      for (const [id, value] of Object.entries(all)) {
        if (typeof value === "number" && !Number.isFinite(value)) continue;
        values[id] = value;
        updateControls(id, value);
      }
      if (values.revOn === false && values.shimOn) setValue("shimOn", false, false);
    }
    eqView.graph.redraw();
    refreshConditionalStates();
  });
  page.bridge.getIRInfo().then(applyIRInfo);
}

// How long a window focus waits for the pointer press that may have caused it.
export const FOCUS_SETTLE_MS = 250;

export function installKeyboardHandback() {
  if (!page.bridge) return;
  const handBack = () => {
    const a = document.activeElement;
    if (a && (a.tagName === "INPUT" || a.tagName === "SELECT")) return;
    page.bridge.releaseKeyboardFocus();
  };
  // A click that opens a text field focuses it only after the pointer release, so the release's
  // hand-back waits for the next turn: by then the field has the focus and keeps the keyboard.
  // The window system's focus reaches the page before the press that caused it: a hand-back
  // then would take the keyboard from the field the click is about to open, so the window's
  // focus hands back only when no press follows it.
  let presses = 0;
  const handBackSoon = () => setTimeout(handBack, 0);
  document.addEventListener("pointerdown", () => { presses++; }, true);
  document.addEventListener("pointerup", handBackSoon, true);
  document.addEventListener("pointercancel", handBackSoon, true);
  window.addEventListener("focus", () => {
    const before = presses;
    setTimeout(() => { if (presses === before) handBack(); }, FOCUS_SETTLE_MS);
  });
  document.addEventListener("focusout", (e) => {
    if (e.target instanceof HTMLInputElement) setTimeout(handBack, 0);
  });
  handBack();
}

page.bridge = createBridge();
page.queueEQRedraw = queueEQRedraw;
page.refreshConditionalStates = refreshConditionalStates;
page.resyncFromPlugin = resyncFromPlugin;
const scope = build();
syncFromPlugin();
startMeters(scope);
installKeyboardHandback();
page.bridge?.onValueReported(takeReportedValue);
