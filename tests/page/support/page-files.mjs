// The files the editor embeds, found by their last path segment as the editor's provider finds
// them, and where each comes from: the page's folder, the JUCE tree or Debian's fonts-dseg.
import path from "node:path";
import { fileURLToPath } from "node:url";

const top = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../..");
const web = path.join(top, "web");
const juce = path.join(process.env.VANTIRO_JUCE_DIR || path.join(top, "third_party/juce"),
  "modules/juce_gui_extra/native/javascript");

const PAGE_MODULES = ["ui.js", "juce-bridge.js", "param-ids.js", "params.js", "store.js", "dom.js",
  "controls.js", "eq-math.js", "eq-graph.js", "rules.js", "lists.js", "upload.js", "ir-panel.js",
  "presets-bar.js", "scope-history.js", "scope.js"];

export const PAGE_FILES = Object.freeze([
  ["index.html", path.join(web, "index.html")],
  ["style.css", path.join(web, "style.css")],
  ...PAGE_MODULES.map((name) => [name, path.join(web, name)]),
  ["index.js", path.join(juce, "index.js")],
  ["check_native_interop.js", path.join(juce, "check_native_interop.js")],
  ["digital-7.ttf", "/usr/share/fonts/truetype/dseg/DSEG14Classic-Regular.ttf"],
  ...["background.jpg", "knob.png", "logo.png", "plate.png", "screw.png", "raster.mp4"]
    .map((name) => [name, path.join(web, "img", name)]),
]);

export const MIME_TYPES = Object.freeze({
  html: "text/html", htm: "text/html", css: "text/css", js: "text/javascript", png: "image/png",
  jpg: "image/jpeg", jpeg: "image/jpeg", svg: "image/svg+xml", ttf: "font/ttf", woff: "font/woff",
  woff2: "font/woff2", mp4: "video/mp4", json: "application/json",
});

export const mimeTypeFor = (name) => {
  const dot = name.lastIndexOf(".");
  return MIME_TYPES[(dot >= 0 ? name.slice(dot + 1) : name).toLowerCase()] ?? "application/octet-stream";
};

export { web as WEB_DIR, juce as JUCE_MODULES_DIR };
