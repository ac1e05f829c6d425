// Equivalence checker for scripts/check-corpus: compares an input document with dazuzed's output
// through an independent parser. Long-lived: reads one JSON request per line on standard input,
// {"in": PATH, "out": PATH}, and answers each with one JSON line
// {"status": "equivalent" | "different" | "skipped", "detail": "...", "forced": "..."}.
// "skipped" means that the input itself does not parse; "forced" names the rule of the minifier
// that explains a difference (the difference is still reported as one).
//
//   node check.mjs js|css|html|svg
import fs from "node:fs";
import readline from "node:readline";

const lang = process.argv[2];
const acorn = await import("acorn");
const lightningcss = await import("lightningcss");

// ---- JS: acorn syntax trees without positions and raw source texts
const JS_OPTS = { ecmaVersion: "latest", allowHashBang: true, allowReturnOutsideFunction: true,
                  allowAwaitOutsideFunction: true, allowImportExportEverywhere: true };

function parseJS(text, sourceType) {
  return acorn.parse(text, { ...JS_OPTS, sourceType });
}

function stripJS(node) {
  if (Array.isArray(node)) return node.map(stripJS);
  if (node === null || typeof node !== "object") return node;
  const out = {};
  for (const k of Object.keys(node)) {
    if (k === "start" || k === "end" || k === "loc" || k === "range" || k === "raw") continue;
    const v = node[k];
    // A regular expression literal's value is a RegExp object; its pattern and flags are kept.
    if (k === "value" && v instanceof RegExp) continue;
    out[k] = stripJS(v);
  }
  return out;
}

// Where two stripped trees first differ, as a path and both values.
function firstDiff(a, b, path = "") {
  if (typeof a !== typeof b || Array.isArray(a) !== Array.isArray(b) || (a === null) !== (b === null)) {
    return `${path}: ${short(a)} vs ${short(b)}`;
  }
  if (a === null || typeof a !== "object") {
    return Object.is(a, b) ? null : `${path}: ${short(a)} vs ${short(b)}`;
  }
  if (Array.isArray(a)) {
    for (let i = 0; i < Math.min(a.length, b.length); i++) {
      const d = firstDiff(a[i], b[i], `${path}[${i}]`);
      if (d) return d;
    }
    return a.length === b.length ? null : `${path}: ${a.length} vs ${b.length} items`;
  }
  const keys = new Set([...Object.keys(a), ...Object.keys(b)]);
  for (const k of keys) {
    const d = firstDiff(a[k], b[k], path + (a.type && k !== "type" ? `.${a.type}.${k}` : `.${k}`));
    if (d) return d;
  }
  return null;
}

function short(v) {
  const s = JSON.stringify(v);
  return s === undefined ? "undefined" : s.length > 80 ? s.slice(0, 80) + "…" : s;
}

function around(text, pos, n = 40) {
  return JSON.stringify(text.slice(Math.max(0, pos - n), pos) + "⟨here⟩" + text.slice(pos, pos + n));
}

function checkJS(input, output) {
  let tree, type;
  for (type of ["module", "script"]) {
    try { tree = parseJS(input, type); break; } catch { tree = null; }
  }
  if (!tree) return { status: "skipped", detail: "input does not parse as a module or a script" };
  let out;
  try {
    out = parseJS(output, type);
  } catch (e) {
    return { status: "different", detail: `output does not parse (${type}): ${e.message} near ${around(output, e.pos)}` };
  }
  const d = firstDiff(stripJS(tree), stripJS(out));
  return d ? { status: "different", detail: "trees differ at " + d } : { status: "equivalent" };
}

// ---- CSS: both sides through lightningcss's minifier (with error recovery, as browsers
// recover), compared as text. This normalises numbers, colours, units and whitespace alike.
function normCSS(text, filename) {
  return lightningcss.transform({ code: Buffer.from(text), filename, minify: true, errorRecovery: true })
    .code.toString();
}

function textDiff(a, b) {
  let i = 0;
  while (i < a.length && i < b.length && a[i] === b[i]) i++;
  return `at ${i}: ${JSON.stringify(a.slice(Math.max(0, i - 30), i + 50))} vs ${JSON.stringify(b.slice(Math.max(0, i - 30), i + 50))}`;
}

function checkCSS(input, output, file) {
  let a;
  try { a = normCSS(input, file); } catch (e) {
    return { status: "skipped", detail: "input does not parse: " + String(e.message).split("\n")[0] };
  }
  let b;
  try { b = normCSS(output, file); } catch (e) {
    return { status: "different", detail: "output does not parse: " + String(e.message).split("\n")[0] };
  }
  return a === b ? { status: "equivalent" } : { status: "different", detail: "normalised text differs " + textDiff(a, b) };
}

// ---- HTML: parse5 trees; comments and whitespace-only text ignored, text whitespace collapsed;
// style and script contents and style and event-handler attributes compared through the CSS and
// JS normalisers above, since the minifier rewrites them.
let parse5;
const JS_TYPES = new Set(["", "text/javascript", "application/javascript", "module", "text/ecmascript"]);

function collapse(s) { return s.replace(/[ \t\n\f\r]+/g, " "); }

function normCSSDecls(text) {
  try {
    return lightningcss.transformStyleAttribute({ code: Buffer.from(text), minify: true, errorRecovery: true }).code.toString();
  } catch { return "unparsable:" + collapse(text).trim(); }
}

function normJSBody(text) {
  for (const type of ["module", "script"]) {
    try { return JSON.stringify(stripJS(parseJS(text, type))); } catch { /* next */ }
  }
  return "unparsable:" + collapse(text).trim();
}

function htmlTree(node, trim, out = []) {
  for (const c of node.childNodes || []) {
    if (c.nodeName === "#comment" || c.nodeName === "#documentType") continue;
    if (c.nodeName === "#text") {
      let t = collapse(c.value);
      if (trim) t = t.trim();
      if (t.trim() === "") continue;
      // Adjacent text nodes (left behind by a dropped comment) count as one.
      if (out.length && out[out.length - 1].text !== undefined) out[out.length - 1].text += t;
      else out.push({ text: t });
      continue;
    }
    const el = { tag: c.tagName, ns: c.namespaceURI, attrs: {} };
    for (const a of c.attrs || []) {
      const name = (a.prefix ? a.prefix + ":" : "") + a.name;
      let v = a.value;
      if (name === "style") v = normCSSDecls(v);
      else if (name.startsWith("on")) v = normJSBody(v);
      else if (name === "class") v = collapse(v).trim();
      el.attrs[name] = v;
    }
    const content = c.content || c; // <template> keeps its children in a fragment
    if (c.tagName === "script" && JS_TYPES.has((el.attrs.type || "").toLowerCase())) {
      el.script = normJSBody(content.childNodes.map((t) => t.value || "").join(""));
    } else if (c.tagName === "style") {
      const css = content.childNodes.map((t) => t.value || "").join("");
      try { el.style = normCSS(css, "style"); } catch { el.style = "unparsable:" + collapse(css).trim(); }
    } else {
      el.children = htmlTree(content, trim);
    }
    out.push(el);
  }
  return out;
}

async function checkHTML(input, output) {
  parse5 ??= await import("parse5");
  const a = parse5.parse(input), b = parse5.parse(output);
  const ta = htmlTree(a, false), tb = htmlTree(b, false);
  const d = firstDiff(ta, tb);
  if (!d) return { status: "equivalent" };
  // Text whose edges lost their whitespace next to a tag: the minifier drops whitespace around
  // block-level elements, and where the element is shown inline that is a visible change.
  if (!firstDiff(htmlTree(a, true), htmlTree(b, true))) {
    return { status: "different", detail: "trees differ at " + d, forced: "whitespace next to a tag dropped" };
  }
  return { status: "different", detail: "trees differ at " + d };
}

// ---- SVG: render both with resvg and compare pixels.
let Resvg;
const SIZE = 256;
function render(text) {
  const r = new Resvg(text, { fitTo: { mode: "width", value: SIZE }, font: { loadSystemFonts: false },
                              background: "white" });
  const img = r.render();
  return { w: img.width, h: img.height, px: img.pixels };
}

async function checkSVG(input, output) {
  Resvg ??= (await import("@resvg/resvg-js")).Resvg;
  let a;
  try { a = render(input); } catch (e) {
    return { status: "skipped", detail: "input does not render: " + String(e.message).split("\n")[0] };
  }
  let b;
  try { b = render(output); } catch (e) {
    return { status: "different", detail: "output does not render: " + String(e.message).split("\n")[0] };
  }
  if (a.w !== b.w || a.h !== b.h) return { status: "different", detail: `size ${a.w}x${a.h} vs ${b.w}x${b.h}` };
  // Number shortening moves edges by sub-pixel amounts, which changes anti-aliased edge pixels
  // a little; a pixel counts as different only past a small channel delta.
  let bad = 0, maxd = 0;
  for (let i = 0; i < a.px.length; i += 4) {
    let d = 0;
    for (let j = 0; j < 4; j++) d = Math.max(d, Math.abs(a.px[i + j] - b.px[i + j]));
    if (d > maxd) maxd = d;
    if (d > 16) bad++;
  }
  const total = a.px.length / 4;
  if (bad > total * 0.001) {
    return { status: "different", detail: `${bad} of ${total} pixels differ (max channel delta ${maxd})` };
  }
  return { status: "equivalent" };
}

const checkers = { js: checkJS, css: checkCSS, html: checkHTML, svg: checkSVG };
const check = checkers[lang];
if (!check) { console.error("unknown language " + lang); process.exit(2); }

const rl = readline.createInterface({ input: process.stdin, crlfDelay: Infinity });
for await (const line of rl) {
  if (!line) continue;
  const req = JSON.parse(line);
  let res;
  try {
    const input = fs.readFileSync(req.in, "utf8");
    const output = fs.readFileSync(req.out, "utf8");
    res = await check(input, output, req.in);
  } catch (e) {
    res = { status: "different", detail: "checker failed: " + String(e && e.message || e).split("\n")[0] };
  }
  process.stdout.write(JSON.stringify(res) + "\n");
}
