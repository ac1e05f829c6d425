"""The Python side of scripts/bench-bindings: dazuzed.minify on bytes and on str, in process
CPU time (the median of ROUNDS rounds of CALLS calls).

    bench.py MIMETYPE FILE CALLS ROUNDS     # prints "name seconds_per_call" lines
"""
import sys
import time

import dazuzed


def per_call(calls, rounds, f):
    t = []
    for _ in range(calls):  # warm-up: caches, the allocator's thresholds
        f()
    for _ in range(rounds):
        start = time.process_time()
        for _ in range(calls):
            f()
        t.append((time.process_time() - start) / calls)
    t.sort()
    return t[len(t) // 2]


mimetype, path, calls, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
data = open(path, "rb").read()
text = data.decode("utf-8", "surrogateescape")
minify = dazuzed.minify
native = dazuzed._native_loop
# The C call itself in this process: the reference for what the binding adds.
native(mimetype, data, calls)
print("python-c %.9g" % sorted(native(mimetype, data, calls) for _ in range(rounds))[rounds // 2])
print("python-bytes %.9g" % per_call(calls, rounds, lambda: minify(mimetype, data)))
print("python-str %.9g" % per_call(calls, rounds, lambda: minify(mimetype, text)))
