'use strict';
// The Node.js side of scripts/bench-bindings: minify on a Buffer and on a string, and
// minifyAsync (thread-pool round trip included) on a Buffer, one call at a time, in process
// CPU time (the median of ROUNDS rounds of CALLS calls).
//
//     node bench.js MIMETYPE FILE CALLS ROUNDS     # prints "name seconds_per_call" lines
const fs = require('fs');
const dazuzed = require(process.env.DAZUZED_NODE_PACKAGE);

const [mimetype, file, callsArg, roundsArg] = process.argv.slice(2);
const calls = Number(callsArg), rounds = Number(roundsArg);
const data = fs.readFileSync(file);
const text = data.toString('utf8');

// Process CPU time in seconds: the thread pool's work and V8's helper threads count too.
function cpu() {
  const u = process.cpuUsage();
  return (u.user + u.system) / 1e6;
}

function perCall(f) {
  const t = [];
  for (let i = 0; i < calls; i++) f();  // warm-up: the JIT, caches, the allocator's thresholds
  for (let r = 0; r < rounds; r++) {
    const start = cpu();
    for (let i = 0; i < calls; i++) f();
    t.push((cpu() - start) / calls);
  }
  t.sort((a, b) => a - b);
  return t[Math.floor(t.length / 2)];
}

async function perCallAsync(f) {
  const t = [];
  for (let i = 0; i < calls; i++) await f();
  for (let r = 0; r < rounds; r++) {
    const start = cpu();
    for (let i = 0; i < calls; i++) await f();
    t.push((cpu() - start) / calls);
  }
  t.sort((a, b) => a - b);
  return t[Math.floor(t.length / 2)];
}

(async () => {
  {
    // The C call itself in this process: the reference for what the binding adds.
    const t = [];
    dazuzed._nativeLoop(mimetype, data, calls);
    for (let r = 0; r < rounds; r++) t.push(dazuzed._nativeLoop(mimetype, data, calls));
    t.sort((a, b) => a - b);
    console.log(`node-c ${t[Math.floor(t.length / 2)]}`);
  }
  console.log(`node-buffer ${perCall(() => dazuzed.minify(mimetype, data))}`);
  console.log(`node-string ${perCall(() => dazuzed.minify(mimetype, text))}`);
  console.log(`node-async-buffer ${await perCallAsync(() => dazuzed.minifyAsync(mimetype, data))}`);
})();
