#!/usr/bin/env bash
# Installs the Debian packages the build, the tests, the fuzzers, the
# benchmarks and the Debian package build (cpack: file, dpkg-shlibdeps) need,
# skipping those already present.
set -euo pipefail
packages=(cmake make g++ pkg-config libgtest-dev zlib1g-dev libisal-dev libdeflate-dev libarchive-dev libbenchmark-dev
          clang libclang-rt-14-dev python3 zip unzip p7zip-full libarchive-tools
          groff-base file dpkg-dev clang-format libexpat1-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
