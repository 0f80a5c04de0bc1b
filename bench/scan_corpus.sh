#!/bin/sh
# Times `VellQor scan` over a generated folder of synthetic Game Boy images
# and prints files per second and bytes per second (warm page cache: the
# first, untimed run reads the corpus in).
#
#   bench/scan_corpus.sh [binary] [count] [image-size] [runs]
#
# Defaults: build/VellQor, 2000 images of 262144 bytes, 5 timed runs.
set -eu

binary=${1:-build/VellQor}
count=${2:-2000}
size=${3:-262144}
runs=${4:-5}

if [ ! -x "$binary" ]; then
  echo "no binary at $binary (build it first, or pass its path)" >&2
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/vq_scan_bench_XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
# The program keeps its configuration and collection file beside itself, so
# a private copy keeps the user's own files out of the measurement.
cp "$binary" "$work/VellQor"

python3 - "$work/corpus" "$count" "$size" <<'PY'
import os, random, sys
folder, count, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
os.makedirs(folder)
rng = random.Random(20260101)
for i in range(count):
    data = bytearray(rng.randbytes(size))
    data[0x104:0x108] = b"\xCE\xED\x66\x66"  # the logo bytes the scan looks for
    with open(os.path.join(folder, "image%05d.gb" % i), "wb") as f:
        f.write(data)
PY

run_once() {
  rm -f "$work/corpus/QorScan.txt"
  (cd "$work/corpus" && ../VellQor scan </dev/null >/dev/null 2>&1)
}

run_once
lines=$(wc -l <"$work/corpus/QorScan.txt")
if [ "$lines" -ne "$count" ]; then
  echo "expected $count scan lines, got $lines" >&2
  exit 1
fi

times=""
i=0
while [ "$i" -lt "$runs" ]; do
  start=$(date +%s%N)
  run_once
  end=$(date +%s%N)
  times="$times $((end - start))"
  i=$((i + 1))
done

echo "$times" | tr ' ' '\n' | grep . | sort -n | awk -v count="$count" -v size="$size" '
  { t[NR] = $1 }
  END {
    best = t[1]; median = t[int((NR + 1) / 2)]
    printf "scan of %d images of %d bytes, %d runs\n", count, size, NR
    printf "best:   %.3f s  %.0f files/s  %.1f MiB/s\n", best / 1e9, count / (best / 1e9), count * size / 1048576 / (best / 1e9)
    printf "median: %.3f s  %.0f files/s  %.1f MiB/s\n", median / 1e9, count / (median / 1e9), count * size / 1048576 / (median / 1e9)
  }'
