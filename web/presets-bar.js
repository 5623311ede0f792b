// The preset bar and the A/B control at the left of the top bar.
import { el, button, append } from "./dom.js";
import { stepPreset, presetRows, normalisePresetInfo } from "./lists.js";
import { page } from "./store.js";

export const presetState = { current: "Init", presets: [] };
export const abState = { slot: 0 };
let drawBar = () => {};
let drawAb = () => {};

export const AB_REREAD_MS = 120;
export const PREVIEW_PRESETS = ["Init", "Gated Snare", "Sidechain Wash", "Ghost Tail", "Pumping Dub Delay", "Vocal Duck Plate"];

export function applyPresetInfo(info) {
  if (!info || typeof info !== "object") return;
  Object.assign(presetState, normalisePresetInfo(info));
  drawBar();
}

export function seedPreviewPresets() {
  presetState.current = "Init";
  presetState.presets = PREVIEW_PRESETS.map((name) => ({ name, factory: true, category: "" }));
  drawBar();
}

async function choosePreset(name) {
  if (!page.bridge) { presetState.current = name; drawBar(); return; }
  applyPresetInfo(await page.bridge.loadPreset(name));
  page.resyncFromPlugin();
}

export function createPresetBar() {
  const root = el("div", "preset-bar");
  const display = button("preset-display", "Init");
  const field = el("input", "preset-field");
  field.type = "text";
  field.spellcheck = false;
  field.hidden = true;
  field.setAttribute("aria-label", "Preset name");
  const list = el("div", "preset-list");
  list.hidden = true;
  const close = () => { list.hidden = true; };
  const step = (dir) => {
    const name = stepPreset(presetState.presets, presetState.current, dir);
    if (name === null) return;
    close();
    choosePreset(name);
  };
  const prev = button("preset-arrow", "‹", () => step(-1));
  const next = button("preset-arrow", "›", () => step(1));
  prev.setAttribute("aria-label", "Previous preset");
  next.setAttribute("aria-label", "Next preset");
  display.addEventListener("click", () => { list.hidden = !list.hidden; });

  let saving = false;
  const endSaving = () => {
    saving = false;
    field.hidden = true;
    display.hidden = false;
  };
  const save = button("seg action", "Save", () => {
    close();
    saving = true;
    display.hidden = true;
    field.hidden = false;
    field.value = presetState.current === "Init" ? "" : presetState.current;
    field.focus();
    field.select();
  });
  field.addEventListener("keydown", async (e) => {
    e.stopPropagation();
    if (e.key === "Escape") { e.preventDefault(); endSaving(); return; }
    if (e.key !== "Enter" || !saving) return;
    e.preventDefault();
    const name = field.value.trim();
    endSaving();
    field.blur();
    if (name === "") return;
    if (!page.bridge) { presetState.current = name; drawBar(); return; }
    applyPresetInfo(await page.bridge.savePreset(name));
  });
  field.addEventListener("keyup", (e) => e.stopPropagation());
  field.addEventListener("blur", () => { if (saving) endSaving(); });
  document.addEventListener("pointerdown", (e) => { if (!root.contains(e.target)) close(); });

  drawBar = () => {
    display.textContent = presetState.current || "Init";
    display.title = display.textContent;
    list.replaceChildren(...presetRows(presetState.presets, presetState.current).map((r) => {
      if (r.divider !== undefined) return el("div", "preset-divider", r.divider);
      const rowEl = el("div", r.current ? "preset-row current" : "preset-row");
      rowEl.appendChild(button("preset-name", r.name, () => { close(); choosePreset(r.name); }));
      if (r.deletable) {
        const del = button("preset-delete", "×", async (e) => {
          e.stopPropagation();
          if (page.bridge) applyPresetInfo(await page.bridge.deletePreset(r.name));
        });
        del.title = "delete preset";
        del.setAttribute("aria-label", "delete preset");
        rowEl.appendChild(del);
      }
      return rowEl;
    }));
  };
  append(root, prev, display, field, next, save, list);
  drawBar();
  return root;
}

export function createAbControl() {
  const root = el("div", "segmented ab");
  const buttons = ["A", "B"].map((text, i) => button("seg ab-button", text, () => pressSlot(i)));
  append(root, ...buttons);
  drawAb = () => {
    const slot = abState.slot;
    buttons.forEach((b, i) => {
      b.classList.toggle("on", i === slot);
      b.title = i === slot ? `You are on ${"AB"[i]}` : `Switch to ${"AB"[i]}`;
    });
    document.documentElement.classList.toggle("slot-b", slot === 1);
    page.redrawScope();
  };
  drawAb();
  return root;
}

export function setAbSlot(slot) {
  abState.slot = slot;
  drawAb();
}

async function pressSlot(index) {
  if (index === abState.slot) return;
  if (!page.bridge) { setAbSlot(index); return; }
  const answer = await page.bridge.abSetSlot(index);
  setAbSlot(typeof answer === "number" ? answer : index);
  page.resyncFromPlugin();
  setTimeout(() => page.resyncFromPlugin(), AB_REREAD_MS);
  applyPresetInfo(await page.bridge.getPresets());
}
