// Runs one of the JavaScript-library peers over a list of files in this one process, so that
// node's start-up is paid once and not per file (scripts/bench copies this file next to the
// installed node_modules).
//
//   node run.mjs TOOL LISTFILE OUTDIR
//
// LISTFILE holds one input path per line; each output is written to OUTDIR under the input's
// base name. Prints one JSON line: {"files": N, "failed": N, "first_error": "..."}. A file the
// tool rejects is counted as failed and its input is written unchanged, as a user would ship it.
import fs from "node:fs";
import path from "node:path";

const [tool, listFile, outDir] = process.argv.slice(2);

async function loadTool(name) {
  switch (name) {
    case "minify-html": {
      const { minify } = (await import("@minify-html/node")).default;
      return (buf) => minify(buf, { minify_css: true, minify_js: true });
    }
    case "html-minifier-terser": {
      const { minify } = await import("html-minifier-terser");
      const options = {
        collapseWhitespace: true,
        removeComments: true,
        removeRedundantAttributes: true,
        removeScriptTypeAttributes: true,
        removeStyleLinkTypeAttributes: true,
        useShortDoctype: true,
        minifyCSS: true,
        minifyJS: true,
      };
      return (buf) => minify(buf.toString("utf8"), options);
    }
    case "svgo": {
      const { optimize } = await import("svgo");
      return (buf, file) => optimize(buf.toString("utf8"), { path: file }).data;
    }
    case "minify-xml": {
      const minifyXML = (await import("minify-xml")).default;
      return (buf) => minifyXML(buf.toString("utf8"));
    }
    default:
      throw new Error("unknown tool " + name);
  }
}

const minify = await loadTool(tool);
const files = fs.readFileSync(listFile, "utf8").split("\n").filter(Boolean);
let failed = 0;
let firstError = "";
for (const file of files) {
  const input = fs.readFileSync(file);
  let output;
  try {
    output = await minify(input, file);
  } catch (e) {
    failed++;
    if (!firstError) firstError = path.basename(file) + ": " + String(e && e.message || e).split("\n")[0];
    output = input;
  }
  fs.writeFileSync(path.join(outDir, path.basename(file)), output);
}
console.log(JSON.stringify({ files: files.length, failed, first_error: firstError }));
