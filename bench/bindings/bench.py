"""The Python side of scripts/bench-bindings: dazuzed.minify on bytes and on str.

    bench.py MIMETYPE FILE CALLS ROUNDS     # prints "name seconds_per_call" lines
"""
import sys
import time

import dazuzed


def per_call(calls, rounds, f):
    t = []
    for _ in range(rounds):
        start = time.perf_counter()
        for _ in range(calls):
            f()
        t.append((time.perf_counter() - start) / calls)
    t.sort()
    return t[len(t) // 2]


mimetype, path, calls, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
data = open(path, "rb").read()
text = data.decode("utf-8", "surrogateescape")
minify = dazuzed.minify
print("python-bytes %.9g" % per_call(calls, rounds, lambda: minify(mimetype, data)))
print("python-str %.9g" % per_call(calls, rounds, lambda: minify(mimetype, text)))
