// Property test of the JavaScript lexer's choice between a regular expression and a division:
// generated programs put regular expressions and divisions after every kind of token (the ")"
// of each statement head and of calls, "]", the "}" of blocks, functions, classes and object
// literals, keywords, names, numbers, "++" and "--"), with whitespace, line breaks and comments
// between the tokens; each program's minified form must parse to the same syntax tree (acorn,
// positions and raw texts left out) as the program itself.
//
// The regular expressions hold runs of spaces and "=", so one read as a division loses them;
// each division is followed by a string holding a "/", so a division read as a regular
// expression ends inside that string and the strings after it come out changed.
//
//   node regexp_property_test.mjs DAZUZED [PEERS]
//
// PEERS is the folder whose node_modules holds acorn (scripts/deps installs it into
// .cache/acorn, scripts/check-corpus into .cache/peers); without acorn the test is skipped
// (exit status 77).
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { pathToFileURL } from "node:url";

const [dazuzed, peers] = process.argv.slice(2);
if (!dazuzed) {
  console.error("usage: node regexp_property_test.mjs DAZUZED [PEERS]");
  process.exit(2);
}

let acorn;
for (const dir of [process.env.DAZUZED_PEERS, peers].filter(Boolean)) {
  const p = path.join(dir, "node_modules", "acorn", "dist", "acorn.mjs");
  if (fs.existsSync(p)) {
    acorn = await import(pathToFileURL(p).href);
    break;
  }
}
if (!acorn) {
  try {
    acorn = await import("acorn");
  } catch {
    console.log("skipped: acorn is not installed (scripts/deps installs it into .cache/acorn)");
    process.exit(77);
  }
}

// A small seeded generator, so that a failure can be run again.
let seed = Number(process.env.SEED || 20261221);
function rand(n) {
  seed = (seed * 1103515245 + 12345) % 2147483648;
  return Math.floor((seed / 2147483648) * n);
}
const pick = (a) => a[rand(a.length)];

// Gaps between tokens: "¦" in a probe becomes one of these, "¬" (where a line break would
// change the program or make it invalid) one without a line break.
const gaps = [" ", "  ", "\t", "\n", "\n  ", " /* c */ ", "/*c*/", " /* a\n b */ ", " // c\n"];
const sameLineGaps = [" ", "  ", "\t", " /* c */ ", "/*c*/"];
// Regular expressions that a division reading would change.
const regexps = ["/a  =  b/g", "/ x  y /", "/[/]  +/", "/\\/  \\//i", "/(a)  |  b/m", "/'  \"/"];
// What follows a division: a string with a "/" in it, then one whose spaces must stay.
const afterDivision = "2;¦q¦=¦'/';¦r¦=¦'a  b'";
// The same inside an expression.
const afterDivisionExpr = "2¦+¦'/'¦+¦'a  b'";

// Probes where a regular expression follows the token before R.
const regexpProbes = [
  "if¦(c)¦R.test(s)",
  "if¦(c)¦{}¦else¦R.test(s)",
  "while¦(c)¦R.exec(s)",
  "for¦(;;)¦R.test(s)",
  "for¦(k¦in¦o)¦R.test(s)",
  "for¦(const¦k¦of¦o)¦R.test(s)",
  "for¦await¦(k¦of¦o)¦R.test(s)",
  "do¦x();¦while¦(c)¦R.test(s)",
  "do¦R.test(s);¦while¦(c)",
  "{¦x()¦}¦R.test(s)",
  "{¦}¦R",
  "function¦g()¦{¦}¦R.test(s)",
  "async¬function¦g()¦{¦}¦R.test(s)",
  "function*¦g()¦{¦yield¦R¦}¦R.test(s)",
  "class¦K¦{¦m()¦{¦}¦}¦R.test(s)",
  "class¦K¦extends¦B¦{¦}¦R.test(s)",
  "try¦{¦}¦catch¦(e)¦{¦}¦R.test(s)",
  "try¦{¦}¦finally¦{¦}¦R.test(s)",
  "switch¦(x)¦{¦case¦R:¦R.test(s)¦}¦R.test(s)",
  "lbl:¦R.test(s)",
  "return¦R",
  "return¦R.test(s)¦?¦R¦:¦R",
  "x¦=¦typeof¦R",
  "x¦=¦void¦R",
  "x¦=¦new¦R",
  "x¦=¦a¦in¦R",
  "x¦=¦a¦instanceof¦R",
  "throw¬R",
  "yield¦R",
  "x¦=¦await¦R",
  "x¦=¦(R)",
  "x¦=¦[R,¦R]",
  "x¦=¦{a:¦R,¦b:¦R}",
  "x¦=¦a¦?¦R¦:¦R",
  "x¦=¦!R",
  "x¦=¦~R",
  "x¦=¦a¦+¦R",
  "x¦=¦a¦&&¦R¦||¦R",
  "x¦=¦a¦??¦R",
  "x¦=¦a¬=>¦R",
  "x¦=¦()¬=>¦{¦return¦R¦}",
  "x¦=¦`${R}${R}`",
  "++R.lastIndex",
  "x\n++R.lastIndex",
  "x¦=¦y;¦R.test(s)",
  "x¦=¦()¬=>¦{}\nR.test(s)",
  "if¦(a)¦if¦(b)¦R.test(s)",
  "while¦(f(a))¦R.test(s)",
  "if¦(a[0])¦R.test(s)",
];

// Probes where a division follows the token before D.
const divisionProbes = [
  "x¦=¦f(a)¦/D",
  "x¦=¦(a)¦/D",
  "x¦=¦a[0]¦/D",
  "x¦=¦[1]¦/D",
  "x¦=¦{}¦/D",
  "x¦=¦{a:¦1}¦/D",
  "x¦=¦f({}¦/E)",
  "x¦=¦function¦()¦{¦}¦/D",
  "x¦=¦function¦g(a¦=¦{})¦{¦return¦1¦}¦/D",
  // (acorn itself reads a "/" after an async function expression, and after "?.typeof", as a
  // regular expression, so those are left out)
  "x¦=¦(async¬function¦()¦{¦})¦/D",
  "x¦=¦(function¦()¦{¦})¦/D",
  "x¦=¦class¦{¦}¦/D",
  "x¦=¦class¦K¦extends¦B¦{¦m()¦{¦}¦}¦/D",
  "x¦=¦`a${b}`¦/D",
  "x¦=¦a¦/D",
  "x¦=¦this¦/D",
  "x¦=¦null¦/D",
  "x¦=¦true¦/D",
  "x¦=¦false¦/D",
  "x¦=¦o.if¦/D",
  "x¦=¦o.return¦/D",
  "x¦=¦o.class¦/D",
  "x¦=¦o?.b¦/D",
  "x¦=¦{if:¦1}.if¦/D",
  "x¦=¦1¦/D",
  "x¦=¦1.5¦/D",
  "x¦=¦0x1F¦/D",
  "x¦=¦'a'¦/D",
  "x¦=¦R¦/D",
  "a++¦/D",
  "a--¦/D",
  "a[0]++¦/D",
  "if¦(c)¦x¦=¦a¦/D",
  "for¦(;;)¦x¦=¦f()¦/D",
  "x¦=¦{a:¦function¦()¦{¦}¦/E}",
  "x¦=¦[class¦{¦}¦/E]",
];

// One program: probes in random order, each a statement, inside an async generator (so that
// yield and await are keywords) or at the top level.
let names = 0;
function probe(list) {
  let t = list ? pick(list) : rand(2) ? pick(regexpProbes) : pick(divisionProbes);
  // Declared names are made unique, as a module may not declare one twice.
  const n = names++;
  t = t.replace(/\bg\(/g, `g${n}(`).replace(/\bK\b/g, `K${n}`);
  t = t.replaceAll("/D", "/" + afterDivision).replaceAll("/E", "/" + afterDivisionExpr);
  t = t.replace(/R/g, () => pick(regexps));
  return t.replace(/¦/g, () => pick(gaps)).replace(/¬/g, () => pick(sameLineGaps));
}

// Probes that need no function around them.
const topLevel = [...regexpProbes, ...divisionProbes].filter((t) => !/yield|await|return/.test(t));

// One program: probes in random order, each a statement, inside an async generator (so that
// yield and await are keywords) and at the top level.
function program() {
  const inner = [], outer = [];
  for (let i = 0, n = 2 + rand(8); i < n; i++) inner.push(probe());
  for (let i = 0, n = rand(4); i < n; i++) outer.push(probe(topLevel));
  return `async function* w() {\n${inner.join(";" + pick(gaps))}\n}\n${outer.join(";\n")}\n`;
}

const JS_OPTS = { ecmaVersion: "latest", allowHashBang: true, allowReturnOutsideFunction: true,
                  allowAwaitOutsideFunction: true, allowImportExportEverywhere: true };

function strip(node) {
  if (Array.isArray(node)) return node.map(strip);
  if (node === null || typeof node !== "object") return node;
  const out = {};
  for (const k of Object.keys(node)) {
    if (k === "start" || k === "end" || k === "loc" || k === "range" || k === "raw") continue;
    if (k === "value" && node[k] instanceof RegExp) continue;  // pattern and flags are kept
    out[k] = strip(node[k]);
  }
  return out;
}

function parse(text, type) {
  return JSON.stringify(strip(acorn.parse(text, { ...JS_OPTS, sourceType: type })));
}

// Programs from reports of faults on real scripts (also rows of js_test.cpp), checked first.
const reported = [
  'if (true) /a  =  b/.test("a  =  b") && console.log("ok")',
  'x = {} / 2 // half',
  'x="a\u2028b"; y = \'a\u2029\' + `\u2028`',
  "var \u{2B81E}_=12; var \u{10400} = \u{1D400}",
  'x="\0a  b c"; y = /\0  a/ + `\0  ${y}`',
  "a = total\n  / 2 // half",
  "x\n++/a  b/.lastIndex",
];

const count = reported.length + Number(process.env.PROGRAMS || 600);
const dir = fs.mkdtempSync(path.join(os.tmpdir(), "dazuzed-regexp-"));
const inDir = path.join(dir, "in"), outDir = path.join(dir, "out");
fs.mkdirSync(inDir);
const programs = [];
for (let i = 0; i < count; i++) {
  const src = i < reported.length ? reported[i] : program();
  programs.push(src);
  fs.writeFileSync(path.join(inDir, `${String(i).padStart(4, "0")}.js`), src);
}
const run = spawnSync(dazuzed, ["-r", inDir, "-o", outDir + "/"], { encoding: "utf8" });
if (run.status !== 0) {
  console.error(`dazuzed failed (status ${run.status}): ${run.stderr}`);
  process.exit(1);
}

let parsed = 0, skipped = 0, failed = 0;
for (let i = 0; i < count; i++) {
  const name = `${String(i).padStart(4, "0")}.js`;
  const src = programs[i];
  const out = fs.readFileSync(path.join(outDir, name), "utf8");
  let want, type;
  for (type of ["module", "script"]) {
    try {
      want = parse(src, type);
      break;
    } catch {
      want = null;
    }
  }
  if (!want) {
    skipped++;
    if (process.env.SHOW_SKIPPED) {
      try { acorn.parse(src, { ...JS_OPTS, sourceType: "script" }); } catch (e) {
        const lines = src.split("\n");
        console.log(`--- skipped program ${i}: ${e.message}: ` +
                    JSON.stringify(lines.slice(Math.max(0, e.loc.line - 4), e.loc.line).join("\n")));
      }
    }
    continue;
  }
  parsed++;
  let got;
  try {
    got = parse(out, type);
  } catch (e) {
    got = `does not parse: ${e.message}`;
  }
  if (got !== want) {
    failed++;
    if (failed <= 3) {
      console.log(`--- program ${i} (${type}), SEED=${process.env.SEED || 20261221}:\n${src}` +
                  `--- minified:\n${out}\n--- ${got.startsWith("does not") ? got : "another tree"}\n`);
    }
  }
}
fs.rmSync(dir, { recursive: true, force: true });
console.log(`${parsed} programs parsed, ${skipped} skipped (the input does not parse), ${failed} minified to another tree`);
// The generator writes valid programs but for the odd gap that ends a statement early; many
// skips would mean it no longer tests much.
if (skipped > count / 5) {
  console.log("too many generated programs do not parse");
  process.exit(1);
}
process.exit(failed ? 1 : 0);
