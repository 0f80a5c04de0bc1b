#!/bin/sh
# Peak resident memory of `scan` over archives whose sizes would multiply by
# the thread count without the read-ahead budget: 48 ZIPs each holding an
# 8 MiB member, and 16 sparse 512 MiB ZIPs whose end record claims a central
# directory almost as long as the file. The corpus is made here (a few
# hundred MiB of real disk; the sparse files take almost none) and left in
# WORK for later runs.
#
#   bench/rss_budget.sh [PROGRAM] [WORK]     (defaults: build/VellQor, /tmp/vq-rss)
#
# Prints one line per thread count: threads, peak RSS in MiB, exit status.
set -eu
program=$(realpath "${1:-build/VellQor}")
work=${2:-/tmp/vq-rss}
command -v /usr/bin/time >/dev/null || { echo "needs GNU time (/usr/bin/time)" >&2; exit 2; }
mkdir -p "$work/corpus"
if [ ! -f "$work/corpus/.made" ]; then
  python3 - "$work/corpus" <<'PY'
import os, random, struct, sys, zipfile
out = sys.argv[1]
rng = random.Random(18)
for i in range(48):
    member = bytearray(rng.getrandbits(8) for _ in range(4096)) * 2048  # 8 MiB
    member[0x104:0x108] = b"\xCE\xED\x66\x66"
    with zipfile.ZipFile(os.path.join(out, "big%02d.zip" % i), "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("big%02d.gb" % i, bytes(member))
size = 512 << 20
for i in range(16):
    path = os.path.join(out, "sparse%02d.zip" % i)
    with open(path, "wb") as f:
        f.truncate(size - 22)
        f.seek(size - 22)
        # One entry, a directory from offset 0 to just before the end record.
        f.write(struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, size - 22, 0, 0))
open(os.path.join(out, ".made"), "w").close()
PY
fi
cd "$work/corpus"
for threads in 1 8 64; do
  status=0
  /usr/bin/time -v "$program" scan --threads=$threads >"$work/out-$threads.txt" 2>"$work/err-$threads.txt" || status=$?
  rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/err-$threads.txt")
  echo "threads=$threads peak_rss_mib=$((rss / 1024)) status=$status"
done
