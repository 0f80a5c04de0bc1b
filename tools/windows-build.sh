#!/usr/bin/env bash
# Cross-builds VellQor.exe and the unit tests for 64-bit Windows with
# Debian's mingw-w64, and runs them under Wine.
#
#   tools/windows-build.sh            install what is missing, build, test
#   tools/windows-build.sh --no-test  install and build only
#
# Everything goes under build-windows/ (override with VQ_WINDOWS_BUILD):
# GoogleTest cross-built once into deps/, the program and tests into the
# folder itself, and a private Wine prefix in wine/, so the user's own
# Wine setup is never touched.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
build=${VQ_WINDOWS_BUILD:-$source_dir/build-windows}
run_tests=1
[ "${1:-}" = "--no-test" ] && run_tests=0

# --- packages -------------------------------------------------------------
packages=(cmake make g++ g++-mingw-w64-x86-64-posix libz-mingw-w64-dev googletest binutils-mingw-w64-x86-64
          zip unzip)
((run_tests)) && packages+=(wine wine64)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

toolchain=$source_dir/cmake/mingw-w64-x86_64.cmake
mkdir -p "$build"

# --- GoogleTest, cross-built once from the sources Debian ships ------------
gtest_prefix=$build/deps/googletest
gtest_version=$(dpkg-query -W -f='${Version}' googletest)
if [ "$(cat "$gtest_prefix/.version" 2>/dev/null)" != "$gtest_version" ]; then
  echo "== GoogleTest $gtest_version for Windows =="
  rm -rf "$build/deps/googletest-build" "$gtest_prefix"
  cmake -S /usr/src/googletest -B "$build/deps/googletest-build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -Dgtest_disable_pthreads=OFF \
    -DCMAKE_INSTALL_PREFIX="$gtest_prefix" >/dev/null
  cmake --build "$build/deps/googletest-build" -j2 >/dev/null
  cmake --install "$build/deps/googletest-build" >/dev/null
  echo "$gtest_version" >"$gtest_prefix/.version"
fi

# --- the program and its tests ---------------------------------------------
echo "== VellQor for Windows =="
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release -DVQ_BENCH=OFF \
  -DGTest_DIR="$gtest_prefix/lib/cmake/GTest" >/dev/null
cmake --build "$build" -j2

# A collector copies one file: only DLLs that every Windows has may be named.
system_dlls='^(kernel32|user32|advapi32|shell32|ole32|msvcrt|ws2_32|bcrypt|ntdll)\.dll$'
bad=$(x86_64-w64-mingw32-objdump -p "$build/VellQor.exe" | sed -n 's/^\s*DLL Name: //p' |
      tr 'A-Z' 'a-z' | grep -Ev "$system_dlls" || true)
if [ -n "$bad" ]; then
  echo "VellQor.exe needs DLLs that Windows does not have:" $bad >&2
  exit 1
fi
echo "VellQor.exe imports only system DLLs"

((run_tests)) || exit 0

# --- tests under Wine --------------------------------------------------------
export WINEPREFIX=$build/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "== a private Wine prefix =="
  wineboot --init >/dev/null 2>&1
  # Windows does not hide a name for its leading dot; Wine does by default.
  wine reg add 'HKCU\Software\Wine' /v ShowDotFiles /d Y /f >/dev/null 2>&1
  wineserver --wait
fi
echo "== unit tests under Wine =="
# One process for the whole suite: starting a Windows process under Wine
# costs about a second.
(cd "$build" && wine tests/unit_tests.exe --gtest_brief=1)
