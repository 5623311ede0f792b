// Element helpers. Text always goes in as text; SVG is built node by node.

const SVG_NS = "http://www.w3.org/2000/svg";

export function el(tag, className = "", text = null) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== null) node.textContent = text;
  return node;
}

export function svg(tag, attrs = {}) {
  const node = document.createElementNS(SVG_NS, tag);
  for (const [k, v] of Object.entries(attrs)) node.setAttribute(k, String(v));
  return node;
}

export function button(className, text, onClick) {
  const b = el("button", className, text);
  b.type = "button";
  if (onClick) b.addEventListener("click", onClick);
  return b;
}

export function append(parent, ...children) {
  for (const c of children) if (c) parent.appendChild(c);
  return parent;
}
