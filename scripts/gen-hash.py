#!/usr/bin/env python3
"""Generates a keyword table: a perfect hash over a fixed word list, as a C++ header and source.

Usage (from the repository root):

    scripts/gen-hash.py WORDLIST NAMESPACE HEADER SOURCE

    scripts/gen-hash.py parse/css/hash.txt dazuzed::parse::css parse/css/hash.h parse/css/hash.cpp
    scripts/gen-hash.py parse/js/hash.txt  dazuzed::parse::js  parse/js/hash.h  parse/js/hash.cpp

WORDLIST has one keyword per line; blank lines and lines starting with "#" are ignored. A line may
hold a second field, the C++ name to use for that keyword (needed only when the derived name is
unusable): "font-face" becomes Hash::FontFace, "z-index" Hash::ZIndex, "3d" Hash::_3d. Duplicate
words, and two words that derive the same name, are errors.

The generated files (check them in beside the word list; the build does not run this script):
- `enum class Hash : uint32_t` with one named constant per keyword. 0 (Hash{}) means "no keyword".
  A value packs the keyword's offset in one shared text and its length, so String is a slice.
- `Hash ToHash(bytes)`: the keyword equal to the bytes (exact, case-sensitive), or Hash{}. It hashes
  the bytes once, reads one displacement and one slot, and ends with a single comparison against
  the stored text: constant time, no allocation. Texts longer than the longest keyword give
  Hash{} before any hashing.
- `std::string_view String(Hash)`: the keyword, or "" for Hash{} and for values that are no
  keyword's identifier.

The source holds only the tables; the lookup itself is parse/keyword.h's, instantiated over them.
The table is hash-and-displace: h = KeywordHash(seed, bytes) (parse/keyword.h); bucket = h >> (32 - bucketBits);
slot = (h ^ disp[bucket]) & (slots - 1). The generator searches the seed and the displacements;
the search is deterministic, so the same word list always gives the same files.
"""

import os
import sys

MASK = 0xFFFFFFFF


MASK64 = 0xFFFFFFFFFFFFFFFF


def keyword_hash(seed, word):
    """parse/keyword.h's KeywordHash: little-endian words of 8 bytes (the last one overlapping)
    multiplied in with their 128-bit products folded, then fmix32."""
    n = len(word)

    def mix(h, w):
        p = (h ^ w) * 0x9E3779B97F4A7C15
        return (p & MASK64) ^ (p >> 64)

    def le(b):
        return int.from_bytes(b, "little")

    h = seed ^ ((n * 0xC2B2AE3D27D4EB4F) & MASK64)
    if n >= 8:
        i = 0
        while i + 8 < n:
            h = mix(h, le(word[i:i + 8]))
            i += 8
        h = mix(h, le(word[n - 8:]))
    elif n >= 4:
        h = mix(h, le(word[:4]) | le(word[n - 4:]) << 32)
    else:
        h = mix(h, word[0] | word[n // 2] << 8 | word[n - 1] << 16)
    h = (h ^ (h >> 32)) & MASK
    h ^= h >> 16
    h = (h * 0x85EBCA6B) & MASK
    h ^= h >> 13
    h = (h * 0xC2B2AE35) & MASK
    h ^= h >> 16
    return h


def derive_name(word):
    parts = [p for p in word.replace("_", "-").split("-") if p]
    name = "".join(p[0].upper() + p[1:] for p in parts)
    if not name or not name[0].isalpha():
        name = "_" + name
    if not all(c.isalnum() or c == "_" for c in name):
        raise SystemExit(f"gen-hash: cannot derive a C++ name for {word!r}; give one as second field")
    return name


def read_words(path):
    words, names = [], []
    with open(path, "rb") as f:
        for lineno, raw in enumerate(f, 1):
            line = raw.strip()
            if not line or line.startswith(b"#"):
                continue
            fields = line.split()
            if len(fields) > 2:
                raise SystemExit(f"{path}:{lineno}: expected a word and an optional name")
            word = fields[0]
            if len(word) > 255:
                raise SystemExit(f"{path}:{lineno}: keyword longer than 255 bytes")
            name = fields[1].decode() if len(fields) == 2 else derive_name(word.decode())
            words.append(word)
            names.append(name)
    if not words:
        raise SystemExit(f"{path}: no keywords")
    for kind, seq in (("keyword", words), ("name", names)):
        seen = set()
        for x in seq:
            if x in seen:
                raise SystemExit(f"{path}: duplicate {kind} {x!r}")
            seen.add(x)
    return words, names


def build_text(words):
    """One text holding every keyword; a keyword inside an earlier, longer one shares its bytes."""
    text = b""
    offsets = {}
    for w in sorted(words, key=lambda w: (-len(w), w)):
        i = text.find(w)
        if i < 0:
            i = len(text)
            text += w
        offsets[w] = i
    return text, offsets


def search(words):
    n = len(words)
    slots = 1
    while slots < n + n // 2:
        slots *= 2
    bucket_bits = max(1, (slots // 2).bit_length() - 1)
    for seed in range(1, 1 << 20):
        seed_value = (seed * 0x9E3779B9) & MASK
        hs = {w: keyword_hash(seed_value, w) for w in words}
        buckets = {}
        for w, h in hs.items():
            buckets.setdefault(h >> (32 - bucket_bits), []).append(w)
        disp = [0] * (1 << bucket_bits)
        taken = [None] * slots
        ok = True
        for b, ws in sorted(buckets.items(), key=lambda kv: (-len(kv[1]), kv[0])):
            for d in range(slots):
                pos = [(hs[w] ^ d) & (slots - 1) for w in ws]
                if len(set(pos)) == len(pos) and all(taken[p] is None for p in pos):
                    for w, p in zip(ws, pos):
                        taken[p] = w
                    disp[b] = d
                    break
            else:
                ok = False
                break
        if ok:
            return seed_value, bucket_bits, slots, disp, taken
    raise SystemExit("gen-hash: no perfect hash found")


def c_string(b):
    out = []
    for c in b:
        ch = chr(c)
        if ch == "\\" or ch == '"':
            out.append("\\" + ch)
        elif 0x20 <= c < 0x7F and ch != "?":  # "?" would risk trigraph-like surprises
            out.append(ch)
        else:
            out.append("\\%03o" % c)
    return "".join(out)


def main(argv):
    if len(argv) != 5:
        sys.stderr.write(__doc__)
        return 2
    wordlist, namespace, header, source = argv[1:]
    words, names = read_words(wordlist)
    text, offsets = build_text(words)
    if len(text) >= 1 << 24:
        raise SystemExit("gen-hash: keyword text too long")
    seed, bucket_bits, slots, disp, taken = search(words)
    ident = {w: (offsets[w] << 8) | len(w) for w in words}
    max_len = max(len(w) for w in words)

    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    include = os.path.relpath(os.path.abspath(header), root)
    command = f"scripts/gen-hash.py {wordlist} {namespace} {header} {source}"

    h = []
    h.append("#pragma once")
    h.append(f"// Generated by: {command}")
    h.append(f"// Do not edit; change {wordlist} and run the command again.")
    h.append("")
    h.append("#include <cstddef>")
    h.append("#include <cstdint>")
    h.append("#include <span>")
    h.append("#include <string_view>")
    h.append("")
    h.append(f"namespace {namespace} {{")
    h.append("")
    h.append("// A keyword's identifier; Hash{} is no keyword. Values are only for comparing and hashing.")
    h.append("enum class Hash : uint32_t {")
    for w, name in sorted(zip(words, names)):
        h.append(f"  {name} = 0x{ident[w]:08x},  // {w.decode()}")
    h.append("};")
    h.append("")
    h.append(f"inline constexpr size_t hashCount = {len(words)};")
    h.append(f"inline constexpr size_t maxHashLen = {max_len};")
    h.append("")
    h.append("// The keyword whose text is exactly s (case-sensitive), or Hash{}.")
    h.append("Hash ToHash(std::span<const uint8_t> s);")
    h.append("inline Hash ToHash(std::string_view s) {")
    h.append("  return ToHash(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s.data()), s.size()));")
    h.append("}")
    h.append("")
    h.append("// The keyword's text; empty for Hash{} and for values that are no keyword.")
    h.append("std::string_view String(Hash h);")
    h.append("")
    h.append(f"}}  // namespace {namespace}")

    c = []
    c.append(f"// Generated by: {command}")
    c.append(f"// Do not edit; change {wordlist} and run the command again.")
    c.append(f'#include "{include}"')
    c.append("")
    c.append('#include "parse/keyword.h"')
    c.append("")
    c.append(f"namespace {namespace} {{")
    c.append("")
    c.append("namespace {")
    c.append("")
    c.append("constexpr char text[] =")
    for i in range(0, len(text), 80):
        c.append(f'    "{c_string(text[i:i + 80])}"')
    c.append("    ;")
    c.append("")
    c.append(f"constexpr uint16_t disp[{len(disp)}] = {{")
    for i in range(0, len(disp), 16):
        c.append("    " + " ".join(f"{d}," for d in disp[i:i + 16]))
    c.append("};")
    c.append("")
    c.append(f"constexpr uint32_t slots[{slots}] = {{")
    vals = [ident[w] if w is not None else 0 for w in taken]
    for i in range(0, len(vals), 8):
        c.append("    " + " ".join(f"0x{v:08x}," for v in vals[i:i + 8]))
    c.append("};")
    c.append("")
    c.append(f"constexpr ::dazuzed::parse::KeywordTable table{{0x{seed:08x}, {bucket_bits}, {slots - 1}, maxHashLen, text, sizeof(text) - 1, disp, slots}};")
    c.append("")
    c.append("}  // namespace")
    c.append("")
    c.append("Hash ToHash(std::span<const uint8_t> s) { return static_cast<Hash>(::dazuzed::parse::LookupKeyword<table>(s)); }")
    c.append("")
    c.append("std::string_view String(Hash h) { return ::dazuzed::parse::KeywordText<table>(static_cast<uint32_t>(h)); }")
    c.append("")
    c.append(f"}}  // namespace {namespace}")

    for path, lines in ((header, h), (source, c)):
        with open(path, "w") as f:
            f.write("\n".join(lines) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
