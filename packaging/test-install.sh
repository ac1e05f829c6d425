#!/usr/bin/env bash
# Installs the build into a scratch prefix, moves the prefix (the CMake package and the
# pkg-config file must not depend on where they were installed), and there builds and runs
# examples/cpp through find_package(dazuzed) and examples/c through pkg-config, and runs the
# installed binary. Exit status 77 (skipped) when a tool it needs is missing.
#
#     test-install.sh BUILD_DIR SOURCE_DIR CMAKE CC CXX [EXTRA_FLAGS]
set -euo pipefail
build="$1" src="$2" cmake="$3" cc="$4" cxx="$5" flags="${6:-}"
for tool in ninja pkg-config; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

"$cmake" --install "$build" --prefix "$tmp/prefix" >"$tmp/install.log"
mv "$tmp/prefix" "$tmp/moved"
p="$tmp/moved"
libdir="$(dirname "$(find "$p" -name 'libdazuzed.so' | head -1)")"
for f in bin/dazuzed share/man/man1/dazuzed.1.gz share/bash-completion/completions/dazuzed \
         include/dazuzed/dazuzed.h include/dazuzed/dazuzed_c.h include/dazuzed/css/css.h \
         include/dazuzed/languages/languages.h; do
  [ -e "$p/$f" ] || { echo "FAIL: $f was not installed"; exit 1; }
done
for f in "$libdir/pkgconfig/dazuzed.pc" "$libdir/cmake/dazuzed/dazuzedConfig.cmake"; do
  [ -e "$f" ] || { echo "FAIL: $f was not installed"; exit 1; }
done
if find "$p/include" -path '*cmd*' -o -name '*_test*' -o -path '*testutil*' | grep -q .; then
  echo "FAIL: tool or test headers installed:"; find "$p/include" -path '*cmd*' -o -name '*_test*'
  exit 1
fi

[ "$("$p/bin/dazuzed" --version)" = "dazuzed $("$build/dazuzed" --version | cut -d' ' -f2)" ]
[ "$(echo 'a { color : #ff0000 }' | "$p/bin/dazuzed" --type css)" = "a{color:red}" ]

# C++ through the CMake package.
"$cmake" -S "$src/examples/cpp" -B "$tmp/cpp" -G Ninja -DCMAKE_PREFIX_PATH="$p" \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" \
  >"$tmp/cpp.log" || { cat "$tmp/cpp.log"; exit 1; }
"$cmake" --build "$tmp/cpp" >>"$tmp/cpp.log" || { cat "$tmp/cpp.log"; exit 1; }
got="$(echo 'a { width : 1.23456px }' | "$tmp/cpp/minify" text/css)"
[ "$got" = "a{width:1.23px}" ] || { echo "FAIL: examples/cpp gave '$got'"; exit 1; }
if echo '[1,,2]' | "$tmp/cpp/minify" application/json 2>"$tmp/err"; then
  echo "FAIL: examples/cpp accepted bad JSON"; exit 1
fi
grep -q "unexpected character" "$tmp/err"

# C through pkg-config.
export PKG_CONFIG_PATH="$libdir/pkgconfig"
# shellcheck disable=SC2046
"$cc" -std=c99 -Wall -Wextra -Werror $flags "$src/examples/c/minify.c" \
  $(pkg-config --cflags --libs dazuzed) -o "$tmp/cmin"
printf '{ "a" : [ 1 , 2 ] }' >"$tmp/x.json"
got="$(LD_LIBRARY_PATH="$libdir" "$tmp/cmin" "$tmp/x.json")"
[ "$got" = '{"a":[1,2]}' ] || { echo "FAIL: examples/c gave '$got'"; exit 1; }
printf '{"a":\n  x}' >"$tmp/bad.json"
if LD_LIBRARY_PATH="$libdir" "$tmp/cmin" "$tmp/bad.json" 2>"$tmp/err"; then
  echo "FAIL: examples/c accepted bad JSON"; exit 1
fi
grep -q "bad.json:2:3: unexpected character 'x'" "$tmp/err" || { cat "$tmp/err"; exit 1; }
echo "installed, moved, and used from C++ (CMake package) and C (pkg-config)"
