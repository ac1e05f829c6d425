"""The Python side of scripts/bench-bindings: dazuzed.minify on bytes and on str, in process
CPU time (the median of ROUNDS rounds of CALLS calls, the rounds of all of them in turns).

    bench.py MIMETYPE FILE CALLS ROUNDS     # prints "name seconds_per_call" lines
"""
import sys
import time

import dazuzed


def per_call(calls, rounds, variants):
    """The median round of each variant, the rounds of all of them in turns: round r of every
    one, then round r + 1, so that a slow spell of a shared machine (or a change of clock speed)
    falls on all of them rather than on whichever ran then. A variant runs one round of calls and
    gives its seconds per call."""
    t = [[] for _ in variants]
    for f in variants:  # warm-up: caches, the allocator's thresholds
        f()
    for _ in range(rounds):
        for k, f in enumerate(variants):
            t[k].append(f())
    return [sorted(ts)[len(ts) // 2] for ts in t]


def timed(calls, f):
    def run():
        start = time.process_time()
        for _ in range(calls):
            f()
        return (time.process_time() - start) / calls
    return run


mimetype, path, calls, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
data = open(path, "rb").read()
text = data.decode("utf-8", "surrogateescape")
minify = dazuzed.minify
# The C call itself in this process, timed inside the module: the reference for what the
# binding adds.
c, b, s = per_call(calls, rounds, [
    lambda: dazuzed._native_loop(mimetype, data, calls),
    timed(calls, lambda: minify(mimetype, data)),
    timed(calls, lambda: minify(mimetype, text)),
])
print("python-c %.9g" % c)
print("python-bytes %.9g" % b)
print("python-str %.9g" % s)
