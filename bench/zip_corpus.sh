#!/bin/sh
# Times `VellQor scan` and `VellQor rename` over generated folders of
# one-image ZIP archives and prints files per second for each.
#
#   bench/zip_corpus.sh [binary] [count] [image-size] [runs]
#
# Defaults: build/VellQor, 1000 archives, images of 262144 bytes, 3 timed runs.
#
# Two corpora, because the program takes two roads through an archive:
#   unknown  images whose CRC the table does not know: the member is inflated
#            and its CRC computed (scan and rename alike);
#   known    images forged to the CRCs of table entries: outside scan mode
#            the directory's CRC is enough, so rename moves the archive
#            without inflating anything.
# Rename changes its folder, so every timed rename runs on a fresh copy
# (the copy is not timed). Scan runs use a warm page cache.
set -eu

binary=${1:-build/VellQor}
count=${2:-1000}
size=${3:-262144}
runs=${4:-3}
here=$(cd "$(dirname "$0")/.." && pwd)

if [ ! -x "$binary" ]; then
  echo "no binary at $binary (build it first, or pass its path)" >&2
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/vq_zip_bench_XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
# The program keeps its configuration and collection file beside itself; a
# private copy keeps the user's own files out of the measurement.
mkdir "$work/bin"
cp "$binary" "$work/bin/VellQor"

python3 - "$work" "$count" "$size" "$here/data/rom_table.txt" <<'PY'
import os, random, sys, zipfile, zlib
work, count, size, table = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]

TABLE = []
for i in range(256):
    c = i
    for _ in range(8):
        c = (c >> 1) ^ 0xEDB88320 if c & 1 else c >> 1
    TABLE.append(c)
TOP = {TABLE[i] >> 24: i for i in range(256)}

def forge_tail(prefix, wanted):
    """Four bytes that give prefix + bytes the CRC-32 `wanted`."""
    reg = zlib.crc32(prefix) ^ 0xFFFFFFFF
    r = wanted ^ 0xFFFFFFFF
    indices = []
    for _ in range(4):
        j = TOP[r >> 24]
        indices.append(j)
        r = ((r ^ TABLE[j]) << 8) & 0xFFFFFFFF
    out = bytearray()
    for j in reversed(indices):
        out.append((reg ^ j) & 0xFF)
        reg = (reg >> 8) ^ TABLE[j]
    return bytes(out)

def image(rng):
    # Code-like noise with stretches of padding, as cartridges have.
    data = bytearray(rng.randbytes(size))
    for start in range(0, size, 65536):
        if (start // 65536) % 4 == 3:
            data[start:start + 65536] = b"\xff" * min(65536, size - start)
    data[0x104:0x108] = b"\xCE\xED\x66\x66"
    return data

crcs = []
with open(table, encoding="latin-1") as f:
    for line in f:
        if len(line) > 9:
            crcs.append(int(line[:8], 16))
rng = random.Random(20260101)
for kind in ("unknown", "known"):
    folder = os.path.join(work, kind)
    os.makedirs(folder)
    for i in range(count):
        data = image(rng)
        if kind == "known":
            data[-4:] = forge_tail(bytes(data[:-4]), crcs[i % len(crcs)])
        with zipfile.ZipFile(os.path.join(folder, "game%05d.zip" % i), "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr("game%05d.gb" % i, bytes(data))
PY

# Runs the binary in a folder and prints the elapsed nanoseconds.
timed() {
  folder=$1
  mode=$2
  start=$(date +%s%N)
  (cd "$folder" && "$work/bin/VellQor" "$mode" </dev/null >/dev/null 2>&1)
  end=$(date +%s%N)
  echo $((end - start))
}

report() {
  label=$1
  shift
  best=""
  for t in "$@"; do
    if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
  done
  awk -v label="$label" -v n="$count" -v ns="$best" \
    'BEGIN { printf "%-28s %8.1f files/s  (best of runs: %.3f s for %d archives)\n", label, n / (ns / 1e9), ns / 1e9, n }'
}

for kind in unknown known; do
  rm -f "$work/$kind/QorScan.txt"
  timed "$work/$kind" scan >/dev/null  # warms the cache
  lines=$(wc -l <"$work/$kind/QorScan.txt" 2>/dev/null || echo 0)
  times=""
  i=0
  while [ "$i" -lt "$runs" ]; do
    rm -f "$work/$kind/QorScan.txt"
    times="$times $(timed "$work/$kind" scan)"
    i=$((i + 1))
  done
  # shellcheck disable=SC2086
  report "scan, $kind CRCs" $times
  echo "  (scan listing lines: $lines of $count)"

  times=""
  i=0
  while [ "$i" -lt "$runs" ]; do
    rm -rf "$work/run"
    cp -r "$work/$kind" "$work/run"
    rm -f "$work/run/QorScan.txt" "$work/bin/VellQor.db"
    times="$times $(timed "$work/run" rename)"
    i=$((i + 1))
  done
  moved=$(find "$work/run/QorRen" -name '*.zip' 2>/dev/null | wc -l)
  # shellcheck disable=SC2086
  report "rename, $kind CRCs" $times
  echo "  (archives moved into QorRen: $moved of $count)"
done
