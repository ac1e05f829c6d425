"""What scripts/bench and scripts/check-corpus share: building dazuzed, fetching the corpus,
installing the pinned peers, and finding out which languages the built tool minifies.

Everything downloaded or built goes under .cache/ (or build-bench/), which git ignores; the
peers are tools for measuring and checking, never dependencies of dazuzed.
"""

import csv
import hashlib
import os
import shutil
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CACHE = os.path.join(ROOT, ".cache")
PEERS = os.path.join(CACHE, "peers")
BUILD = os.path.join(ROOT, "build-bench")
LANGS = ("css", "html", "js", "json", "svg", "xml")

# A tiny valid document per language: enough to tell whether the tool has a minifier for it.
PROBES = {
    "css": b"a { color : red ; }\n",
    "html": b"<!doctype html>\n<p> x </p>\n",
    "js": b"var  a = 1 ;\n",
    "json": b"{ \"a\" : [ 1 , 2 ] }\n",
    "svg": b"<svg xmlns=\"http://www.w3.org/2000/svg\"> <rect width=\"1\" height=\"1\"/> </svg>\n",
    "xml": b"<a>\n  <b> x </b>\n</a>\n",
}


def log(msg):
    print(msg, file=sys.stderr, flush=True)


def die(msg):
    log("error: " + msg)
    sys.exit(1)


def jobs():
    return int(os.environ.get("DAZUZED_JOBS") or os.cpu_count() or 2)


def run_checked(cmd, **kw):
    p = subprocess.run(cmd, **kw)
    if p.returncode != 0:
        die("%s failed with status %d" % (" ".join(cmd), p.returncode))
    return p


def build(benchmarks=False):
    """Builds an optimised dazuzed (and dazuzed_bench) into build-bench/ and returns the CLI's
    path. DAZUZED_BIN names a prebuilt binary instead, for comparing builds."""
    peer_debs()
    if os.environ.get("DAZUZED_BIN"):
        return os.path.abspath(os.environ["DAZUZED_BIN"])
    run_checked([os.path.join(ROOT, "scripts", "deps")], stdout=sys.stderr)
    run_checked(["cmake", "-S", ROOT, "-B", BUILD, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                 "-DDAZUZED_TESTS=OFF", "-DDAZUZED_BENCHMARKS=ON"],
                stdout=subprocess.DEVNULL)
    # With the benchmarks on, everything is built: dazuzed_bench and the optional peer programs
    # of bench/ (simdjson_minify when libsimdjson-dev is there).
    targets = [] if benchmarks else ["--target", "dazuzed"]
    run_checked(["cmake", "--build", BUILD, "-j", str(min(jobs(), 8))] + targets,
                stdout=sys.stderr)
    return os.path.join(BUILD, "dazuzed")


# The peers and checkers that come as Debian packages rather than from npm: the package and
# the command (or, for a library, the header) that shows it is there by other means too (node
# and npm are often installed from elsewhere).
PEER_DEBS = [("nodejs", "node"), ("npm", "npm"), ("jq", "jq"), ("libxml2-utils", "xmllint"),
             ("libsimdjson-dev", "/usr/include/simdjson.h"),
             ("time", "/usr/bin/time")]


def peer_debs():
    """Installs the Debian packages of the peers that are missing, as scripts/deps does for the
    build (through sudo when not root)."""
    missing = []
    for p, probe in PEER_DEBS:
        if not (os.access(probe, os.R_OK) if probe.startswith("/") else shutil.which(probe)):
            missing.append(p)
    if not missing:
        return
    sudo = [] if os.geteuid() == 0 else ["sudo"]
    log("installing the peers' Debian packages: %s" % " ".join(missing))
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    subprocess.run(sudo + ["apt-get", "update", "-qq"], stdout=sys.stderr, env=env)
    run_checked(sudo + ["apt-get", "install", "-y", "-qq"] + missing, stdout=sys.stderr, env=env)


def tool_languages(dazuzed, wanted):
    """The languages of `wanted` that the tool minifies: each is probed with a tiny document,
    since a language without a minifier fails with an error instead."""
    have = []
    for lang in wanted:
        try:
            p = subprocess.run([dazuzed, "--type", lang], input=PROBES[lang],
                               capture_output=True, timeout=30)
            ok = p.returncode == 0 and len(p.stdout) > 0
        except (OSError, subprocess.TimeoutExpired):
            ok = False
        if ok:
            have.append(lang)
    if "svg" in have:
        # An SVG minifier rewrites numbers and shapes; the XML minifier, which the registry's
        # "[/+]xml$" pattern falls back on, writes them as they are.
        probe = b'<svg xmlns="http://www.w3.org/2000/svg"><rect width="1.50" height="1"/></svg>'
        outs = [subprocess.run([dazuzed, "--type", t], input=probe, capture_output=True, timeout=30).stdout
                for t in ("svg", "xml")]
        _SVG_AS_XML[0] = outs[0] == outs[1]
    return have


_SVG_AS_XML = [None]


def minifier_note(lang):
    """Without an SVG minifier, the registry's "[/+]xml$" pattern hands image/svg+xml to the XML
    minifier: the tool still minifies SVG, only not as SVG."""
    as_xml = _SVG_AS_XML[0] if _SVG_AS_XML[0] is not None else not os.path.isfile(os.path.join(ROOT, "svg", "svg.h"))
    if lang == "svg" and as_xml:
        return " (XML minifier)"
    return ""


def corpus_dir():
    """The corpus folder: $DAZUZED_CORPUS when set (reused as it is when it has a manifest),
    else .cache/corpus, fetched from the pinned packages of bench/corpus.tsv on first use."""
    d = os.path.abspath(os.environ.get("DAZUZED_CORPUS") or os.path.join(CACHE, "corpus"))
    if not os.path.isfile(os.path.join(d, "MANIFEST.tsv")):
        log("fetching the corpus into %s (bench/corpus.tsv; ~130 MB)" % d)
        run_checked([sys.executable, os.path.join(ROOT, "bench", "corpus.py"),
                     "--rules", os.path.join(ROOT, "bench", "corpus.tsv"), "--out", d,
                     "--cache", os.path.join(CACHE, "corpus-downloads"), "--quiet"],
                    stdout=sys.stderr)
    return d


def corpus_files(corpus, lang):
    """(path, bytes) of the corpus's files of one language, in manifest order."""
    out = []
    with open(os.path.join(corpus, "MANIFEST.tsv"), newline="") as f:
        for row in csv.DictReader(f, delimiter="\t"):
            if row["file"].startswith(lang + "/"):
                out.append((os.path.join(corpus, row["file"]), int(row["bytes"])))
    return out


def corpus_sources(corpus):
    """{path: source package} from the manifest, e.g. "npm:bootstrap" (version left out)."""
    out = {}
    with open(os.path.join(corpus, "MANIFEST.tsv"), newline="") as f:
        for row in csv.DictReader(f, delimiter="\t"):
            out[os.path.join(corpus, row["file"])] = row["source"].rsplit("@", 1)[0]
    return out


def sample(files, cap_bytes):
    """A fixed pseudo-random subset of at most cap_bytes (all files when cap_bytes is None), so
    a capped run still spans every source package instead of the alphabetically first one."""
    if cap_bytes is None:
        return list(files)
    order = sorted(files, key=lambda f: hashlib.sha1(os.path.basename(f[0]).encode()).digest())
    taken, total = [], 0
    for path, size in order:
        if total + size <= cap_bytes:
            taken.append((path, size))
            total += size
    return sorted(taken)


def peers():
    """Installs the peers pinned by bench/peers/package.json and package-lock.json into
    .cache/peers (npm ci without install scripts: the native binaries come as ordinary
    packages, so nothing downloaded has to be run at install time) and copies our node helpers
    next to node_modules so that they resolve the packages there. Returns the folder."""
    src = os.path.join(ROOT, "bench", "peers")
    os.makedirs(PEERS, exist_ok=True)
    lock = open(os.path.join(src, "package-lock.json"), "rb").read()
    stamp = hashlib.sha256(lock).hexdigest()
    stamp_file = os.path.join(PEERS, ".installed")
    if not (os.path.isfile(stamp_file) and open(stamp_file).read() == stamp):
        for name in ("package.json", "package-lock.json"):
            shutil.copy(os.path.join(src, name), PEERS)
        if shutil.which("npm") is None:
            die("npm is needed for the peers (apt-get install npm)")
        log("installing the pinned peers into %s" % PEERS)
        run_checked(["npm", "ci", "--ignore-scripts", "--no-audit", "--no-fund", "--loglevel=error"],
                    cwd=PEERS, stdout=sys.stderr)
        with open(stamp_file, "w") as f:
            f.write(stamp)
    for name in os.listdir(src):
        if name.endswith(".mjs"):
            shutil.copy(os.path.join(src, name), PEERS)
    return PEERS


def peer_bin(name):
    """Native executables of the peers, called directly so that no node wrapper process sits in
    between (the wrappers are what the skipped install scripts would have replaced)."""
    paths = {
        "esbuild": "node_modules/@esbuild/linux-x64/bin/esbuild",
        "lightningcss": "node_modules/lightningcss-cli-linux-x64-gnu/lightningcss",
    }
    p = os.path.join(PEERS, paths[name])
    if not os.path.isfile(p):
        die("peer %s is missing at %s" % (name, p))
    return p


def scratch_dir(tag):
    """A scratch folder on tmpfs when there is room, so that output files cost no disk I/O."""
    base = "/dev/shm"
    try:
        st = os.statvfs(base)
        if st.f_bavail * st.f_frsize < 2 << 30:
            base = None
    except OSError:
        base = None
    base = base or os.path.join(CACHE, "tmp")
    d = os.path.join(base, "dazuzed-%s-%d" % (tag, os.getpid()))
    shutil.rmtree(d, ignore_errors=True)
    os.makedirs(d)
    return d
