// The impulse-response panel at the bottom of the Reverb panel, and the whole-page drop target.
import { el, button, append } from "./dom.js";
import { irEntries, normaliseIRInfo } from "./lists.js";
import { createUploader } from "./upload.js";
import { createToggle } from "./controls.js";
import { page } from "./store.js";

export const irState = { hasIR: false, name: "", available: [], folder: "", partial: false };
let panelParts = null;
let uploader = null;

export function applyIRInfo(info) {
  if (!info || typeof info !== "object") return;
  Object.assign(irState, normaliseIRInfo(info));
  renderIRState();
  page.refreshConditionalStates();
}

export function renderIRState() {
  if (!panelParts) return;
  const { select, hint } = panelParts;
  const { entries, selected, hint: hintText } = irEntries(irState);
  select.replaceChildren(...entries.map((e) => new Option(e.text, e.value)));
  select.selectedIndex = selected;
  hint.replaceChildren(el("span", "ir-hint-path", hintText));
}

export function createIRPanel() {
  const root = el("div", "ir-panel");
  const select = el("select", "dropdown ir-select");
  select.setAttribute("aria-label", "Impulse response");
  const call = (method, ...args) => page.bridge && page.bridge[method](...args);
  select.addEventListener("change", async () => {
    if (select.value === "" || !page.bridge) return;
    applyIRInfo(await page.bridge.loadIRByName(select.value));
  });
  const actions = el("div", "row ir-actions");
  append(actions,
    button("seg action", "Load file", async () => { if (page.bridge) applyIRInfo(await call("browseIR")); }),
    button("seg action", "Open folder", () => { call("revealIRFolder"); }),
    button("seg action", "Clear", async () => { if (page.bridge) applyIRInfo(await call("clearIR")); }),
    createToggle("irReverse", "Reverse"));
  const warning = el("div", "ir-warning", "Load an impulse response to hear the reverb.");
  warning.hidden = true;
  const hint = el("div", "hint ir-hint");
  append(root, select, actions, warning, hint);
  panelParts = { root, select, warning, hint };
  renderIRState();
  return root;
}

export const irPanelParts = () => panelParts;

export function uploadIR(file) {
  uploader ??= createUploader(page.bridge, applyIRInfo);
  return uploader(file);
}

export function installDropTarget() {
  const overlay = document.getElementById("drop-overlay");
  let depth = 0;
  const show = (on) => overlay?.classList.toggle("shown", on);
  document.addEventListener("dragenter", (e) => {
    e.preventDefault();
    if (++depth === 1) show(true);
  });
  document.addEventListener("dragover", (e) => e.preventDefault());
  document.addEventListener("dragleave", () => {
    if (--depth <= 0) { depth = 0; show(false); }
  });
  document.addEventListener("drop", (e) => {
    e.preventDefault();
    depth = 0;
    show(false);
    const file = e.dataTransfer?.files?.[0];
    if (file && page.bridge) uploadIR(file);
  });
}
