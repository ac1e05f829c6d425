#!/usr/bin/env bash
# Makes the Debian package of the build with CPack, unpacks it into a scratch root (dpkg-deb -x,
# no installation) and uses it from there: the binary, the man page, and the library through the
# packaged pkg-config file. Exit status 77 (skipped) when dpkg-deb or dpkg-shlibdeps is missing.
#
#     test-deb.sh BUILD_DIR SOURCE_DIR CPACK CC [EXTRA_FLAGS]
set -euo pipefail
build="$1" src="$2" cpack="$3" cc="$4" flags="${5:-}"
for tool in dpkg-deb dpkg-shlibdeps pkg-config; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (dpkg-dev)"; exit 77; }
done
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

"$cpack" -G DEB -B "$tmp/out" --config "$build/CPackConfig.cmake" >"$tmp/cpack.log" 2>&1 ||
  { cat "$tmp/cpack.log"; exit 1; }
deb="$(ls "$tmp"/out/dazuzed_*.deb)"
dpkg-deb -I "$deb" >"$tmp/info"
grep -q '^ Package: dazuzed$' "$tmp/info"
grep -q '^ Depends:.*libc6' "$tmp/info" || { echo "FAIL: no Depends on libc6"; cat "$tmp/info"; exit 1; }
grep -q '^ Depends:.*libre2' "$tmp/info" || { echo "FAIL: no Depends on libre2"; cat "$tmp/info"; exit 1; }

r="$tmp/root"
dpkg-deb -x "$deb" "$r"
for f in usr/bin/dazuzed usr/share/man/man1/dazuzed.1.gz usr/share/bash-completion/completions/dazuzed \
         usr/include/dazuzed/dazuzed.h usr/include/dazuzed/dazuzed_c.h; do
  [ -e "$r/$f" ] || { echo "FAIL: the package has no /$f"; dpkg-deb -c "$deb"; exit 1; }
done
pc="$(find "$r" -name dazuzed.pc)"
config="$(find "$r" -name dazuzedConfig.cmake)"
[ -n "$pc" ] && [ -n "$config" ] || { echo "FAIL: no dazuzed.pc or dazuzedConfig.cmake"; exit 1; }
libdir="$(dirname "$(dirname "$pc")")"

[ "$("$r/usr/bin/dazuzed" --version)" = "$("$build/dazuzed" --version)" ]
[ "$(printf '{ "a" : 1 }' | "$r/usr/bin/dazuzed" --type json)" = '{"a":1}' ]
# Compressed, as Debian policy asks, and the same page as the build's.
[ ! -e "$r/usr/share/man/man1/dazuzed.1" ] || { echo "FAIL: an uncompressed man page"; exit 1; }
gzip -dc "$r/usr/share/man/man1/dazuzed.1.gz" | cmp -s - "$build/dazuzed.1" ||
  { echo "FAIL: usr/share/man/man1/dazuzed.1.gz is not the build's dazuzed.1 compressed"; exit 1; }
if command -v man >/dev/null; then
  MANWIDTH=80 man -l "$r/usr/share/man/man1/dazuzed.1.gz" | grep -q -- "--css-decimals"
fi

export PKG_CONFIG_PATH="$libdir/pkgconfig"
# shellcheck disable=SC2046
"$cc" -std=c99 -Wall -Wextra -Werror $flags "$src/examples/c/minify.c" \
  $(pkg-config --cflags --libs dazuzed) -o "$tmp/cmin"
printf 'a { color : #ff0000 }' >"$tmp/x.css"
[ "$(LD_LIBRARY_PATH="$libdir" "$tmp/cmin" "$tmp/x.css")" = "a{color:red}" ]
echo "$(basename "$deb"): unpacked and used from $r"
