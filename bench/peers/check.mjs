// Equivalence checker for scripts/check-corpus: compares an input document with dazuzed's output
// through an independent parser. Long-lived: reads one JSON request per line on standard input,
// {"in": PATH, "out": PATH}, and answers each with one JSON line
// {"status": "equivalent" | "different" | "skipped", "detail": "...", "forced": "...",
// "rules": "..."}. "skipped" means that the input itself does not parse; "forced" names the rule
// of the minifier that explains a difference (the difference is still reported as one); "rules"
// names the documented rewrites that an equivalent HTML page needed (html.mjs).
//
//   node check.mjs js|css|html|svg
import fs from "node:fs";
import readline from "node:readline";

import { comparePixels } from "./pixels.mjs";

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
// On top, what lightningcss leaves as written is normalised here too: comments (it keeps "/*!"
// ones verbatim), white space after commas in values it does not parse (var(), custom
// properties, unknown at-rules) and around ";", "{", "}", "/", "*", ":" and parentheses, at the
// start of custom property values, and a block's last ";".
function normCSS(text, filename) {
  const code = lightningcss.transform({ code: Buffer.from(text), filename, minify: true, errorRecovery: true })
    .code.toString();
  return mapOutsideStrings(code, (t) => t.replace(/\/\*[\s\S]*?\*\//g, "")
    .replace(/\s*([,;{}/*])\s*/g, "$1").replace(/(--[\w-]+:)\s+/g, "$1").replace(/\(\s+/g, "(")
    .replace(/\s*\)\s*/g, ")").replace(/:\s+/g, ":").replace(/;+\}/g, "}").replace(/;;+/g, ";"));
}

// Applies f to the parts of a CSS text outside quoted strings.
function mapOutsideStrings(text, f) {
  let out = "", i = 0, start = 0;
  while (i < text.length) {
    const c = text[i];
    if (c === '"' || c === "'") {
      out += f(text.slice(start, i));
      let j = i + 1;
      while (j < text.length && text[j] !== c) j += text[j] === "\\" ? 2 : 1;
      out += text.slice(i, j + 1);
      i = start = j + 1;
    } else i++;
  }
  return out + f(text.slice(start));
}

// A data URI as its media type and its decoded bytes (as a JSON string of latin1 characters, so
// that every byte maps to one character). Percent-decoding leaves "+" alone: in a data URI it
// is a plus sign, not a space (only form-encoded query strings use "+" for a space).
function decodeDataURI(uri) {
  const comma = uri.indexOf(",");
  if (comma < 0) return null;
  let base64 = false;
  const params = uri.slice(5, comma).toLowerCase().split(";").map((x) => x.trim()).filter((x) => {
    if (x === "base64") { base64 = true; return false; }
    return x !== "" && x !== "utf8" && x !== "charset=utf-8" && x !== "charset=us-ascii";
  });
  const data = uri.slice(comma + 1);
  let bytes;
  if (base64) bytes = Buffer.from(data.replace(/[\r\n]/g, ""), "base64");
  else {
    const out = [];
    for (let i = 0; i < data.length; i++) {
      if (data[i] === "%" && /^[0-9a-fA-F]{2}$/.test(data.slice(i + 1, i + 3))) {
        out.push(parseInt(data.slice(i + 1, i + 3), 16));
        i += 2;
      } else out.push(...Buffer.from(data[i], "utf8"));
    }
    bytes = Buffer.from(out);
  }
  const mime = params.length && params[0].includes("/") ? params.shift() : "text/plain";
  return "data:" + [mime, ...params].join(";") + "," + JSON.stringify(bytes.toString("latin1"));
}

// The at-rules whose blocks the CSS minifier parses; every other at-rule's block it writes token
// by token without the white space between them.
const KNOWN_AT_RULES = new Set(["media", "supports", "document", "keyframes", "font-face", "page"]);

function stripUnknownAtRuleBlocks(text) {
  let out = "";
  let i = 0;
  while (i < text.length) {
    const m = /^@(-[a-z]+-)?([\w-]+)/i.exec(text.slice(i, i + 64));
    if (text[i] === "@" && m && !KNOWN_AT_RULES.has(m[2].toLowerCase())) {
      // Find the block's "{" (or the rule's end) and its matching "}", outside strings.
      let j = i, depth = 0, open = -1;
      for (; j < text.length; j++) {
        const c = text[j];
        if (c === '"' || c === "'") { j = skipString(text, j); continue; }
        if (depth === 0 && c === ";") break;
        if (c === "{") { if (depth++ === 0) open = j; }
        else if (c === "}") { if (--depth <= 0) break; }
      }
      if (open < 0) { out += text.slice(i, j + 1); i = j + 1; continue; }
      out += text.slice(i, open + 1) + mapOutsideStrings(text.slice(open + 1, j), (t) => t.replace(/\s+/g, "")) + (text[j] || "");
      i = j + 1;
      continue;
    }
    if (text[i] === '"' || text[i] === "'") { const e = skipString(text, i); out += text.slice(i, e + 1); i = e + 1; continue; }
    out += text[i++];
  }
  return out;
}

function skipString(text, i) {
  const q = text[i];
  let j = i + 1;
  while (j < text.length && text[j] !== q) j += text[j] === "\\" ? 2 : 1;
  return j;
}

const DATA_URL = /url\(\s*(?:"(data:(?:[^"\\]|\\.)*)"|'(data:(?:[^'\\]|\\.)*)'|(data:[^)"'\s]*))\s*\)/gi;
const unescapeCSS = (s) => s.replace(/\\(.)/g, "$1");
const DECODED_URL = /url\(data:([^,]*),("(?:[^"\\]|\\.)*")\)/g;

// Rewrites of the CSS minifier's own rules that lightningcss does not make, each applied to
// both normalised texts to name the rule that explains a difference.
const CSS_RULES = [
  ["data URI re-encoded",
   (t) => t.replace(DATA_URL, (m, a, b, c) => {
     const d = decodeDataURI(a !== undefined ? unescapeCSS(a) : b !== undefined ? unescapeCSS(b) : c);
     return d ? "url(" + d + ")" : m;
   })],
  // The payload of an SVG or XML data URI goes through that minifier: compared with white space
  // between tags dropped, runs collapsed and quotes made double.
  ["data URI payload minified",
   (t) => t.replace(DECODED_URL, (m, mime, str) => {
     if (!/xml/.test(mime)) return m;
     const x = JSON.parse(str).replace(/>\s+</g, "><").replace(/\s+/g, " ").replace(/'/g, '"')
       .replace(/\s*(\/?>)/g, "$1").replace(/<([\w:-]+)([^<>]*)><\/\1>/g, "<$1$2/>");
     return "url(data:" + mime + "," + JSON.stringify(x) + ")";
   })],
  ["none written as 0 in border and outline",
   (t) => t.replace(/((?:^|[;{])(?:border(?:-top|-right|-bottom|-left)?|outline):)none(?=[;}!])/g, "$10")],
  ["font family names lower-cased and unquoted",
   (t) => t.replace(/((?:^|[;{])font(?:-family)?:)([^;}]*)/g, (_, p, v) => p + v.toLowerCase().replace(/["']/g, ""))],
  ["a colour without alpha written as transparent",
   (t) => t.replace(/\btransparent\b|#[0-9a-f]{6}00\b|#[0-9a-f]{3}0\b/gi, "#0000")],
  ["white space dropped inside the block of an unknown at-rule such as @container",
   stripUnknownAtRuleBlocks],
  ["zero percentage written as 0", (t) => t.replace(/(?<![\w.#-])0%(?![{,])/g, "0")],
  ["margin/padding/border-width shorthand collapsed",
   (t) => t.replace(/((?:^|[;{])(?:margin|padding|border-width):)([^;}!]*)/g, (m, p, v) => {
     const x = v.trim().split(/\s+/);
     if (x.length < 1 || x.length > 4) return m;
     const [a, b = a, c = a, d = b] = x;
     return p + [a, b, c, d].join(" ");
   })],
  ["zero dimension written without its unit",
   (t) => t.replace(/(?<![\w.#-])0(?:\.0+)?([a-z]+)\b/gi,
                    (m, unit) => (/^(s|ms|dpi|dpcm|dppx|hz|khz)$/i.test(unit) ? m : "0"))],
];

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
  if (a === b) return { status: "equivalent" };
  const detail = "normalised text differs " + textDiff(a, b);
  const rules = (x, skip) => { for (const [n, f] of CSS_RULES) if (n !== skip) x = f(x); return x; };
  // After the rules' rewrites the texts go through lightningcss once more: it merges rules whose
  // declarations became equal, which on one side only would look like a difference.
  // Decoded data URIs are not valid CSS any more, so they stand in as numbered URLs for that
  // pass (the same payload gets the same number on both sides).
  const interned = new Map();
  const intern = (x) => x.replace(DECODED_URL, (m) => {
    if (!interned.has(m)) interned.set(m, "url(dz-data-" + interned.size + ")");
    return interned.get(m);
  });
  const settle = (x, skip) => {
    const r = intern(rules(x, skip));
    try { return rules(normCSS(r, file), skip); } catch { return r; }
  };
  const used = CSS_RULES.filter(([, f]) => f(a) !== a || f(b) !== b).map(([n]) => n);
  const ra = settle(a), rb = settle(b);
  if (ra === rb) {
    // Name only the rules that this difference needs: leave each out in turn and see.
    const needed = used.filter((name) => settle(a, name) !== settle(b, name));
    return { status: "different", detail, forced: (needed.length ? needed : used).join("; ") };
  }
  const xa = rules(a), xb = rules(b);
  return { status: "different", detail: used.length ? "normalised text differs, also after the rules' rewrites (" +
    used.join("; ") + "), " + (xa !== xb ? textDiff(xa, xb) : textDiff(ra, rb)) : detail };
}

// ---- HTML: parse5 trees after the minifier's documented rewrites (html.mjs), with style
// sheets, style attributes, scripts and event handlers through the CSS and JS checks above.
let htmlCheck;
async function checkHTML(input, output) {
  if (!htmlCheck) {
    const m = await import("./html.mjs");
    await m.loadResvg();
    htmlCheck = m.makeHTMLCheck({ checkCSS, checkJS }).check;
  }
  return htmlCheck(input, output);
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
  const r = comparePixels(a, b);
  if (!r.same) return { status: "different", detail: r.detail };
  return r.edges ? { status: "equivalent", rules: "anti-aliasing of edges only" } : { status: "equivalent" };
}

// An XML document as text, decoded as its declaration says (UTF-8 without one), so that a
// document that loses the declaration of its encoding no longer reads; resvg itself takes
// UTF-8 only, so the declaration it is given then names UTF-8.
function readXML(file) {
  const buf = fs.readFileSync(file);
  const decl = /^\uFEFF?\s*<\?xml\s[^>]*?encoding\s*=\s*["']([A-Za-z0-9._-]+)["']/.exec(buf.subarray(0, 256).toString("latin1"));
  const enc = decl ? decl[1].toLowerCase() : "utf-8";
  let text;
  try { text = new TextDecoder(enc, { fatal: true }).decode(buf); } catch (e) {
    throw new Error(`not valid ${enc}${decl ? "" : " (no encoding declared)"}: ${e.message}`);
  }
  return decl ? text.replace(/(<\?xml\s[^>]*?encoding\s*=\s*["'])[^"']+/, "$1UTF-8") : text;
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
    const read = lang === "svg" ? readXML : (f) => fs.readFileSync(f, "utf8");
    let input, output;
    try { input = read(req.in); } catch (e) { res = { status: "skipped", detail: "input: " + e.message }; }
    try { output = read(req.out); } catch (e) { res ??= { status: "different", detail: "output: " + e.message }; }
    res ??= await check(input, output, req.in);
  } catch (e) {
    res = { status: "different", detail: "checker failed: " + String(e && e.message || e).split("\n")[0] };
  }
  process.stdout.write(JSON.stringify(res) + "\n");
}
