// What the impulse-response dropdown and the preset list show, worked out from the editor's
// answers; the panels turn these rows into elements, always as text.

const AUDIO_EXT = /\.(wav|aiff?|flac)$/i;

export function irEntries(info) {
  const { available, name, hasIR, folder, partial } = info;
  const entries = [{
    value: "",
    text: available.length > 0 ? "select an impulse response..." : "folder is empty - drop .wav files in it",
  }];
  for (const file of available) entries.push({ value: file, text: file.replace(AUDIO_EXT, "") });
  let selected = 0;
  if (hasIR && name !== "") {
    const at = available.indexOf(name);
    if (at >= 0) selected = at + 1;
    else {
      entries.push({ value: "", text: `${name}  (outside folder)` });
      selected = entries.length - 1;
    }
  }
  let hint = folder !== "" ? folder : "drop a .wav / .aiff anywhere on the plugin";
  if (partial) hint += ` - folder too big: only ${available.length} files listed`;
  return { entries, selected, hint };
}

export function normaliseIRInfo(info) {
  return {
    hasIR: Boolean(info.hasIR),
    name: typeof info.name === "string" ? info.name : "",
    available: Array.isArray(info.available) ? info.available.map(String) : [],
    folder: typeof info.folder === "string" ? info.folder : "",
    partial: info.partial === true,
  };
}

// The preset one place further (step 1) or back (step -1), wrapping; a current name that is not
// listed steps from just before the first entry, so next gives the first and previous the last.
export function stepPreset(presets, current, step) {
  if (presets.length === 0) return null;
  const at = presets.findIndex((p) => p.name === current);
  const from = at >= 0 ? at : (step > 0 ? -1 : 0);
  return presets[(from + step + presets.length) % presets.length].name;
}

export function presetRows(presets, current) {
  if (presets.length === 0) return [{ divider: "no presets found" }];
  const rows = [];
  let group = null;
  for (const p of presets) {
    const g = p.factory ? String(p.category ?? "") : "your presets";
    if (g !== group) { rows.push({ divider: g.toLowerCase() }); group = g; }
    rows.push({ name: p.name, current: p.name === current, deletable: !p.factory });
  }
  return rows;
}

export function normalisePresetInfo(info) {
  const presets = Array.isArray(info.presets) ? info.presets : [];
  return {
    current: typeof info.current === "string" ? info.current : "",
    presets: presets.filter((p) => p && typeof p === "object").map((p) => ({
      name: String(p.name ?? ""), factory: Boolean(p.factory), category: String(p.category ?? ""),
    })),
  };
}
