'use strict';
// The Node.js side of scripts/bench-bindings: minify on a Buffer and on a string, and
// minifyAsync (thread-pool round trip included) on a Buffer, one call at a time.
//
//     node bench.js MIMETYPE FILE CALLS ROUNDS     # prints "name seconds_per_call" lines
const fs = require('fs');
const dazuzed = require(process.env.DAZUZED_NODE_PACKAGE);

const [mimetype, file, callsArg, roundsArg] = process.argv.slice(2);
const calls = Number(callsArg), rounds = Number(roundsArg);
const data = fs.readFileSync(file);
const text = data.toString('utf8');

function perCall(f) {
  const t = [];
  for (let r = 0; r < rounds; r++) {
    const start = process.hrtime.bigint();
    for (let i = 0; i < calls; i++) f();
    t.push(Number(process.hrtime.bigint() - start) / 1e9 / calls);
  }
  t.sort((a, b) => a - b);
  return t[Math.floor(t.length / 2)];
}

async function perCallAsync(f) {
  const t = [];
  for (let r = 0; r < rounds; r++) {
    const start = process.hrtime.bigint();
    for (let i = 0; i < calls; i++) await f();
    t.push(Number(process.hrtime.bigint() - start) / 1e9 / calls);
  }
  t.sort((a, b) => a - b);
  return t[Math.floor(t.length / 2)];
}

(async () => {
  console.log(`node-buffer ${perCall(() => dazuzed.minify(mimetype, data))}`);
  console.log(`node-string ${perCall(() => dazuzed.minify(mimetype, text))}`);
  console.log(`node-async-buffer ${await perCallAsync(() => dazuzed.minifyAsync(mimetype, data))}`);
})();
