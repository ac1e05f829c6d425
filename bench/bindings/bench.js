'use strict';
// The Node.js side of scripts/bench-bindings: minify on a Buffer and on a string, and
// minifyAsync (thread-pool round trip included) on a Buffer, one call at a time, in process
// CPU time (the median of ROUNDS rounds of CALLS calls, the rounds of all of them in turns).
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

// The warm-up of each variant, in calls: the JIT, caches, the allocator's thresholds, and V8's
// collections as above (results under 64 KiB are small objects of V8's own, collected young).
const warm = first || data.length < 64 * 1024 ? calls : Math.max(calls, Math.ceil(160e6 / data.length));

// A round of a variant: its calls one after the other, in CPU seconds per call (each call of
// minifyAsync awaited before the next).
function round(f) {
  return () => {
    const start = cpu();
    for (let i = 0; i < calls; i++) f();
    return (cpu() - start) / calls;
  };
}
function roundAsync(f) {
  return async () => {
    const start = cpu();
    for (let i = 0; i < calls; i++) await f();
    return (cpu() - start) / calls;
  };
}

// The rounds of the variants in turns: round r of every one, then round r + 1, so that a slow
// spell of a shared machine (or a change of clock speed) falls on all of them rather than on
// whichever ran then. Each gives its median round.
async function perCall(rounders) {
  const t = rounders.map(() => []);
  for (let i = 0; i < Math.ceil(warm / calls); i++) for (const f of rounders) await f();
  for (let r = 0; r < rounds; r++) for (let k = 0; k < rounders.length; k++) t[k].push(await rounders[k]());
  return t.map((a) => a.sort((x, y) => x - y)[Math.floor(a.length / 2)]);
}

const variants = {
  'buffer': round(() => dazuzed.minify(mimetype, data)),
  'string': round(() => dazuzed.minify(mimetype, text)),
  'async-buffer': roundAsync(() => dazuzed.minifyAsync(mimetype, data)),
};

(async () => {
  if (first) {
    console.log(`node-${first}-first ${(await perCall([variants[first]]))[0]}`);
    return;
  }
  // The C call itself in this process, timed inside the addon: the reference for what the
  // binding adds.
  const native = () => dazuzed._nativeLoop(mimetype, data, calls);
  const names = Object.keys(variants);
  const times = await perCall([native, ...names.map((n) => variants[n])]);
  console.log(`node-c ${times[0]}`);
  names.forEach((n, k) => console.log(`node-${n} ${times[k + 1]}`));
})();
