// A loopback server that answers the way the editor's resource provider does: the root is
// index.html, and every other file is found by the last segment of its path, with case.
import http from "node:http";
import fs from "node:fs";
import { PAGE_FILES, mimeTypeFor } from "./page-files.mjs";

// The policy the page must live under: nothing inline, nothing from elsewhere.
export const CONTENT_POLICY = "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self'; " +
  "media-src 'self' blob:; font-src 'self'; connect-src 'self'; object-src 'none'; base-uri 'none'; form-action 'none'";

export function fileForPath(requestPath) {
  const p = requestPath.split("?")[0];
  const name = p === "/" ? "index.html" : p.includes("/") ? p.slice(p.indexOf("/") + 1) : "";
  const last = name.slice(name.lastIndexOf("/") + 1);
  const entry = PAGE_FILES.find(([fileName]) => fileName === last);
  return entry ? { name: last, file: entry[1] } : null;
}

export function startServer() {
  const server = http.createServer((req, res) => {
    const found = fileForPath(req.url);
    if (!found) { res.writeHead(404); res.end(); return; }
    fs.readFile(found.file, (err, bytes) => {
      if (err) { res.writeHead(404); res.end(); return; }
      res.writeHead(200, { "Content-Type": mimeTypeFor(found.name), "Content-Security-Policy": CONTENT_POLICY, "Cache-Control": "no-store" });
      res.end(bytes);
    });
  });
  return new Promise((resolve) => {
    server.listen(0, "127.0.0.1", () => resolve({ server, origin: `http://127.0.0.1:${server.address().port}` }));
  });
}
