// The envelope scope fed by meter polling, the settings overlay and the update notice.
import { el, button, append } from "./dom.js";
import { createHistory, pointX, levelY, previewReading, readingsOf, HISTORY_POINTS } from "./scope-history.js";
import { values, page } from "./store.js";

// The trace moves one reading per 33 ms. With a bridge the editor keeps those readings and each
// call brings back the ones since the last, so the page calls half as often: each call is a trip
// through every process of the web view, and each picture a repaint carried through them.
const READING_MS = 33;
const POLL_MS = 66;
// While the whole trace is one unchanging reading (no audio), the meters are read this seldom.
const IDLE_POLL_MS = 250;
const DRAW_MS = 50;
const LOST_CALL_MS = 1000;

// The scope's inner shadow (as a box-shadow of 0 1px 4px, 60 % black, inside its 2 px inner
// corners), drawn once per size and then copied under each picture: as a style the web view would
// blur it again at every picture, the largest part of each repaint.
const SHADOW = { color: "rgba(0, 0, 0, 0.6)", offsetY: 1, blur: 4, radius: 2 };

function innerShadow(w, h, ratio) {
  const image = document.createElement("canvas");
  image.width = Math.round(w * ratio);
  image.height = Math.round(h * ratio);
  const g = image.getContext("2d");
  g.setTransform(ratio, 0, 0, ratio, 0, 0);
  const inside = new Path2D();
  inside.roundRect(0, 0, w, h, SHADOW.radius);
  g.clip(inside);
  // a frame around the inside, itself cut away: only its shadow falls within
  const frame = new Path2D();
  frame.rect(-SHADOW.blur * 4, -SHADOW.blur * 4, w + SHADOW.blur * 8, h + SHADOW.blur * 8);
  frame.addPath(inside);
  g.shadowColor = SHADOW.color;
  g.shadowOffsetY = SHADOW.offsetY * ratio; // shadows ignore the transform
  g.shadowBlur = SHADOW.blur * ratio;
  g.fillStyle = "#000";
  g.fill(frame, "evenodd");
  return image;
}

export function createScope() {
  const history = createHistory();
  const canvases = [];
  const shadows = new Map();
  function shadowFor(canvas, w, h, ratio) {
    const cached = shadows.get(canvas);
    if (cached && cached.w === w && cached.h === h && cached.ratio === ratio) return cached.image;
    const image = innerShadow(w, h, ratio);
    shadows.set(canvas, { w, h, ratio, image });
    return image;
  }
  function drawCanvas(canvas) {
    const w = canvas.clientWidth, h = canvas.clientHeight;
    if (w === 0 || h === 0) return;
    const ratio = window.devicePixelRatio || 1;
    if (canvas.width !== Math.round(w * ratio) || canvas.height !== Math.round(h * ratio)) {
      canvas.width = Math.round(w * ratio);
      canvas.height = Math.round(h * ratio);
    }
    const g = canvas.getContext("2d");
    g.setTransform(ratio, 0, 0, ratio, 0, 0);
    g.clearRect(0, 0, w, h);
    g.drawImage(shadowFor(canvas, w, h, ratio), 0, 0, w, h);
    const css = getComputedStyle(document.documentElement);
    const color = (name) => css.getPropertyValue(name).trim();
    g.lineWidth = 1;
    g.strokeStyle = color("--scope-grid");
    g.beginPath();
    for (const f of [0.25, 0.5, 0.75]) {
      const y = Math.round(h * f) + 0.5;
      g.moveTo(0, y);
      g.lineTo(w, y);
    }
    g.stroke();
    g.strokeStyle = color("--scope-threshold");
    g.setLineDash([4, 4]);
    const ty = levelY((values.trigThreshold + 60) / 60, h);
    g.beginPath();
    g.moveTo(0, ty);
    g.lineTo(w, ty);
    g.stroke();
    g.setLineDash([]);
    const pts = history.points, n = pts.length;
    if (n < 2) return;
    g.fillStyle = color("--scope-level");
    g.beginPath();
    g.moveTo(pointX(0, n, w), h);
    pts.forEach((p, i) => g.lineTo(pointX(i, n, w), levelY(p.level, h)));
    g.lineTo(pointX(n - 1, n, w), h);
    g.closePath();
    g.fill();
    g.strokeStyle = color("--accent");
    g.lineWidth = 2;
    g.beginPath();
    pts.forEach((p, i) => (i === 0 ? g.moveTo : g.lineTo).call(g, pointX(i, n, w), levelY(p.gain, h)));
    g.stroke();
  }
  // Drawn on the next frame only when the picture changes: an idle page repaints nothing. A
  // reading changes nothing once the full history holds nothing but that reading.
  let framePending = false, sameRun = 0;
  const draw = () => canvases.forEach(drawCanvas);
  // At most one picture per DRAW_MS: each one is a repaint that the web view's processes carry
  // through to the window, the larger part of the open editor's cost while the meters move.
  let lastDraw = -Infinity;
  const requestDraw = () => {
    if (framePending) return;
    framePending = true;
    setTimeout(() => requestAnimationFrame(() => {
      framePending = false;
      lastDraw = performance.now();
      draw();
    }), Math.max(0, lastDraw + DRAW_MS - performance.now()));
  };
  const api = {
    history,
    addCanvas(className) {
      const canvas = el("canvas", className);
      canvases.push(canvas);
      return canvas;
    },
    idle: () => history.points.length >= HISTORY_POINTS && sameRun >= HISTORY_POINTS,
    push(trigger, gain) {
      if (api.idle()) history.touch(performance.now());
      const before = history.points[history.points.length - 1];
      history.push(trigger, gain, performance.now());
      const after = history.points[history.points.length - 1];
      const same = before !== undefined && history.points.length > 1 && before.level === after.level && before.gain === after.gain;
      sameRun = same ? sameRun + 1 : 1;
      if (history.points.length < HISTORY_POINTS || sameRun < HISTORY_POINTS) requestDraw();
    },
    reset() { history.reset(); sameRun = 0; requestDraw(); },
    draw,
    requestDraw,
  };
  return api;
}

export function startMeters(scope) {
  if (page.bridge) {
    // One call at a time; a call unanswered for a second counts as lost, so one dropped
    // completion cannot stop the scope for good.
    let outstandingSince = 0, lastAnswer = 0;
    const poll = () => {
      setTimeout(poll, scope.idle() ? IDLE_POLL_MS : POLL_MS);
      if (document.hidden) return;
      const now = performance.now();
      if (outstandingSince > 0 && now - outstandingSince <= LOST_CALL_MS) return;
      const started = outstandingSince = now;
      page.bridge.getMeters().then((m) => {
        if (outstandingSince === started) outstandingSince = 0;
        const answered = performance.now();
        const due = lastAnswer > 0 ? (answered - lastAnswer) / READING_MS : 1;
        lastAnswer = answered;
        for (const r of readingsOf(m, due)) scope.push(r.trigger, r.gain);
      });
    };
    setTimeout(poll, POLL_MS);
  } else {
    let t = 0;
    setInterval(() => {
      t += 0.033;
      const r = previewReading(t);
      scope.push(r.trigger, r.gain);
    }, READING_MS);
  }
  document.addEventListener("visibilitychange", () => { if (!document.hidden) scope.reset(); });
  window.addEventListener("resize", scope.requestDraw);
  page.redrawScope = scope.requestDraw;
  page.drawScope = scope.draw;
  scope.requestDraw();
}

export const updateInfo = { version: "", shown: false };

export function siteLink() {
  const link = button("site-link", "your account", (e) => {
    e.stopPropagation();
    page.bridge?.openAccountPage();
  });
  return link;
}

let settings = null;

export function createSettingsUI() {
  const overlay = el("div", "settings-overlay");
  overlay.hidden = true;
  const box = el("div", "settings-panel");
  const check = el("input");
  check.type = "checkbox";
  check.checked = true;
  check.addEventListener("change", () => page.bridge?.setUpdateCheck(check.checked));
  const checkRow = append(el("label", "settings-check"), check, el("span", "", "Tell me when a new version is available"));
  // A click on the row focuses the box, so that it keeps the keyboard for Space.
  checkRow.addEventListener("click", () => check.focus());
  const updateLine = el("div", "settings-update");
  const closeRow = append(el("div", "row settings-actions"), button("seg action", "Close", () => api.toggle(false)));
  append(box, el("div", "settings-heading", "Settings"), checkRow,
    el("div", "hint", "Off means the plug-in never contacts the internet on its own."), updateLine, closeRow);
  overlay.appendChild(box);
  overlay.addEventListener("pointerdown", (e) => { if (e.target === overlay) api.toggle(false); });

  const api = {
    root: overlay,
    redraw() {
      updateLine.hidden = updateInfo.version === "";
      updateLine.replaceChildren();
      if (updateInfo.version !== "") {
        append(updateLine, document.createTextNode(`Version ${updateInfo.version} is available - download it from `), siteLink());
      }
    },
    setChecked(on) { check.checked = on; },
    async toggle(open = overlay.hidden) {
      overlay.hidden = !open;
      if (!open) return;
      api.redraw();
      if (!page.bridge) return;
      const view = await page.bridge.getViewState();
      if (!view || typeof view !== "object") return;
      updateInfo.version = typeof view.update === "string" ? view.update : "";
      check.checked = view.updateCheck !== false;
      api.redraw();
    },
  };
  settings = api;
  api.redraw();
  return api;
}

let notice = null;

function closeNotice(n) {
  n.classList.remove("shown");
  setTimeout(() => n.remove(), 400);
  if (notice === n) notice = null;
}

function showNotice(version) {
  if (notice) notice.remove();
  const running = page.versionText ? page.versionText.replace(/^v/, "") : "this version";
  const n = el("div", "notice");
  const body = el("div", "notice-body");
  append(body, document.createTextNode(`You are running ${running}. Download the new one from `), siteLink());
  append(n, el("div", "notice-title", `VANTIRO ${version} is available`), body, el("div", "notice-dismiss", "click to dismiss"));
  n.addEventListener("click", () => closeNotice(n));
  document.getElementById("stage").appendChild(n);
  notice = n;
  requestAnimationFrame(() => n.classList.add("shown"));
}

export async function announceUpdateIfAny() {
  if (updateInfo.shown || !page.bridge) return;
  const view = await page.bridge.getViewState();
  const update = view && typeof view.update === "string" ? view.update : "";
  if (update === "" || updateInfo.shown) return;
  updateInfo.shown = true;
  updateInfo.version = update;
  showNotice(update);
  settings?.redraw();
}
