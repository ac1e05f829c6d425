'use strict';
// The Node.js side of scripts/bench-bindings: minify on a Buffer and on a string, and
// minifyAsync (thread-pool round trip included) on a Buffer, one call at a time, in process
// CPU time (the median of ROUNDS rounds of CALLS calls).
//
//     node bench.js MIMETYPE FILE CALLS ROUNDS [FIRST]   # prints "name seconds_per_call" lines
//
// Large results live until V8 collects them, and its first full collection comes when they
// pass 64 MB of external memory: until then every result lands on fresh pages (faulted in one
// by one), after it the memory of collected results is used again. So each call is first
// repeated until 160 MB of input has gone through it, and the figure is that of a process in its
// stride, whatever ran before it. With FIRST (buffer, string or async-buffer) only that call is
// timed, in this fresh process, with CALLS calls of warm-up as for the C call
// ("node-FIRST-first"): the figure for the first few dozen megabytes of results of a process.
const fs = require('fs');
const dazuzed = require(process.env.DAZUZED_NODE_PACKAGE);

const [mimetype, file, callsArg, roundsArg, first] = process.argv.slice(2);
const calls = Number(callsArg), rounds = Number(roundsArg);
const data = fs.readFileSync(file);
const text = data.toString('utf8');

// Process CPU time in seconds: the thread pool's work and V8's helper threads count too.
function cpu() {
  const u = process.cpuUsage();
  return (u.user + u.system) / 1e6;
}

// The warm-up: the JIT, caches, the allocator's thresholds, and V8's collections as above
// (results under 64 KiB are small objects of V8's own, collected young).
const warm = first || data.length < 64 * 1024 ? calls : Math.max(calls, Math.ceil(160e6 / data.length));

function perCall(f) {
  const t = [];
  for (let i = 0; i < warm; i++) f();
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
  for (let i = 0; i < warm; i++) await f();
  for (let r = 0; r < rounds; r++) {
    const start = cpu();
    for (let i = 0; i < calls; i++) await f();
    t.push((cpu() - start) / calls);
  }
  t.sort((a, b) => a - b);
  return t[Math.floor(t.length / 2)];
}

const variants = {
  'buffer': () => perCall(() => dazuzed.minify(mimetype, data)),
  'string': () => perCall(() => dazuzed.minify(mimetype, text)),
  'async-buffer': () => perCallAsync(() => dazuzed.minifyAsync(mimetype, data)),
};

(async () => {
  if (first) {
    console.log(`node-${first}-first ${await variants[first]()}`);
    return;
  }
  {
    // The C call itself in this process: the reference for what the binding adds.
    const t = [];
    dazuzed._nativeLoop(mimetype, data, calls);
    for (let r = 0; r < rounds; r++) t.push(dazuzed._nativeLoop(mimetype, data, calls));
    t.sort((a, b) => a - b);
    console.log(`node-c ${t[Math.floor(t.length / 2)]}`);
  }
  for (const [name, f] of Object.entries(variants)) console.log(`node-${name} ${await f()}`);
})();
