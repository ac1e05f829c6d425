// A command line for @minify-html/node, which ships none: minifies each file named on the
// command line (style sheets and scripts too, as scripts/bench asks of dazuzed) and writes the
// results to standard output, one after the other. scripts/bench times it as a whole process,
// node's start-up included, as a user of such a command would pay it.
//
//   node minify-html-cli.mjs FILE...
import fs from "node:fs";

const { minify } = (await import("@minify-html/node")).default;
for (const file of process.argv.slice(2)) {
  process.stdout.write(minify(fs.readFileSync(file), { minify_css: true, minify_js: true }));
}
