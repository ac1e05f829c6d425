// Times the @minify-html/node API inside one node process, start-up excluded: reads FILE,
// minifies it once untimed (warm-up), then REPS more times, and prints one JSON line with the
// CPU seconds (user + system of the process) and wall seconds of each timed call and the
// output size. The options are those of the command-line wrapper: style sheets and scripts
// minified too.
//
//   node minify-html-api.mjs FILE REPS
import fs from "node:fs";

const { minify } = (await import("@minify-html/node")).default;
const [file, reps = "3"] = process.argv.slice(2);
const input = fs.readFileSync(file);
const opts = { minify_css: true, minify_js: true };
let out = minify(input, opts);
const cpu = [], wall = [];
for (let i = 0; i < Number(reps); i++) {
  const c0 = process.cpuUsage(), t0 = process.hrtime.bigint();
  out = minify(input, opts);
  const t1 = process.hrtime.bigint(), c1 = process.cpuUsage(c0);
  wall.push(Number(t1 - t0) / 1e9);
  cpu.push((c1.user + c1.system) / 1e6);
}
console.log(JSON.stringify({ cpu, wall, out: out.length }));
