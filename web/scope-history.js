// The envelope scope's shared history: one trace of at most 480 readings that breaks whenever the
// readings stop coming for a moment, so a gap is never drawn as a spike.

export const HISTORY_POINTS = 480;
export const GAP_MS = 150;

const clamp01 = (x) => Math.min(1, Math.max(0, Number.isFinite(x) ? x : 0));

export function createHistory() {
  const points = [];
  let lastTime = 0;
  return {
    points,
    push(triggerDb, gain, now) {
      if (lastTime > 0 && now - lastTime > GAP_MS) points.length = 0;
      lastTime = now;
      points.push({ level: clamp01((triggerDb + 60) / 60), gain: clamp01(gain) });
      if (points.length > HISTORY_POINTS) points.splice(0, points.length - HISTORY_POINTS);
    },
    reset() { lastTime = 0; points.length = 0; },
    // Readings came, slower, with nothing to draw: the trace goes on without a gap.
    touch(now) { if (lastTime > 0) lastTime = now; },
  };
}

// The readings that one meter answer brings, oldest first: those the editor took since the
// previous call, at most 16 (what it keeps). When it took none (no audio runs through it), the
// answer's own reading stands for each of the `due` readings that the time since the previous
// call holds, so the trace keeps its pace. Nothing from an answer that is not an object.
export const MAX_READINGS = 16;
export function readingsOf(answer, due = 1) {
  if (!answer || typeof answer !== "object") return [];
  const taken = Array.isArray(answer.readings) ? answer.readings.filter((r) => r && typeof r === "object") : [];
  const list = taken.length > 0 ? taken.slice(-MAX_READINGS)
    : Array(Math.min(MAX_READINGS, Math.max(1, Math.round(due) || 1))).fill(answer);
  return list.map((r) => ({ trigger: Number(r.trigger), gain: Number(r.gain) }));
}

// Screen position of point i of n, newest at the right edge.
export const pointX = (i, n, width) => width - (n - 1 - i) * (width / (HISTORY_POINTS - 1));
export const levelY = (v, height) => 4 + (height - 8) * (1 - v);

// The preview's stand-in meter: two ducks a second.
export function previewReading(t) {
  const beat = t % 0.5;
  const level = beat < 0.14 ? Math.exp(-14 * beat) : 0;
  return { trigger: 20 * Math.log10(Math.max(level, 1e-5)), gain: 1 - level };
}
