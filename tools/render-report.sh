#!/usr/bin/env bash
# Writes the reports of a sample collection and renders the HTML page in
# headless Chromium at a laptop's size (1280x800) and a phone's width (390
# px), failing when a render errors or comes out blank. The screenshots stay
# in the build folder (report-1280.png, report-390.png) for a person to look
# at. Also times the reports of a full catalogue (everything missing) and
# prints their sizes.
#
#   tools/render-report.sh [BUILD_DIR]      (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
program="$build/VellQor"
[ -x "$program" ] || { echo "no program at $program: build it first" >&2; exit 1; }

if ! command -v chromium >/dev/null 2>&1; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq chromium
fi

sample=$(mktemp -d)
trap 'rm -rf "$sample"' EXIT
# A copy of the program keeps its settings (VellInfo.cfg, VellQor.db) beside
# itself, away from the build's.
mkdir -p "$sample/prog" "$sample/work/Sub/Deeper" "$sample/empty"
cp "$program" "$sample/prog/VellQor"
cp doc/VellInfo.cfg "$sample/prog/VellInfo.cfg"

# The collection: a third of the table owned (a have list the run loads), a
# damaged archive deep in a folder, a file that is no image, a stray note.
python3 - "$sample/work" data/rom_table.txt <<'PY'
import sys
work, table = sys.argv[1], sys.argv[2]
names = [line.rstrip("\n")[9:] for line in open(table, encoding="ascii")]
with open(f"{work}/QorHave.txt", "w", encoding="ascii") as have:
    have.write(" You have\n\n" + "".join(n + "\n" for i, n in enumerate(names) if i % 3 == 0))
open(f"{work}/Sub/Deeper/broken.zip", "wb").write(b"PK\x03\x04 not really")
open(f"{work}/Sub/junk.gb", "wb").write(b"x" * 5000)
open(f"{work}/notes.txt", "w").write("a note\n")
PY

(cd "$sample/work" && "$sample/prog/VellQor" listd 2>/dev/null --csv="$build/report.csv" --html="$build/report.html" \
  --fixdat="$build/report-fixdat.dat" >/dev/null)

# Well-formed, numbers present, every CSV row whole.
python3 - "$build" <<'PY'
import csv, sys, xml.etree.ElementTree as ET
build = sys.argv[1]
page = ET.parse(f"{build}/report.html").getroot()
owned = page.find(".//*[@id='owned']").text
missing = page.find(".//*[@id='missing']").text
print(f"report.html: owned {owned}, missing {missing}")
ET.parse(f"{build}/report-fixdat.dat")
with open(f"{build}/report.csv", newline="", encoding="utf-8") as f:
    rows = list(csv.reader(f))
assert rows[0][0] == "path" and all(len(r) == 9 for r in rows), "a CSV row is not whole"
print(f"report.csv: {len(rows) - 1} rows")
PY

shoot() {  # width height png
  local profile log
  profile=$(mktemp -d)
  log=$(mktemp)
  if ! timeout 120 chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
      --disable-background-networking --disable-component-update --disable-sync \
      --user-data-dir="$profile" --window-size="$1,$2" --screenshot="$3" \
      "file://$build/report.html" >"$log" 2>&1; then
    cat "$log" >&2
    rm -rf "$profile" "$log"
    echo "chromium failed to render the report at $1x$2" >&2
    return 1
  fi
  rm -rf "$profile" "$log"
  # A blank page is one colour: its decoded rows are filter bytes and runs of
  # 0 or 255. A drawn page has every shade in between.
  python3 - "$3" <<'PY'
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
pos, idat = 8, b""
while pos < len(data):
    length, kind = struct.unpack(">I4s", data[pos:pos + 8])
    if kind == b"IDAT":
        idat += data[pos + 8:pos + 8 + length]
    pos += 12 + length
raw = zlib.decompress(idat)
drawn = sum(1 for b in raw if b not in (0, 255)) / len(raw)
print(f"{sys.argv[1]}: {len(data)} bytes, {drawn:.1%} of its bytes drawn")
assert drawn > 0.01, "the page rendered blank"
PY
}
shoot 1280 800 "$build/report-1280.png"
shoot 390 844 "$build/report-390.png"

# A full catalogue, everything missing: the heaviest page and fixdat.
start=$(date +%s%N)
(cd "$sample/empty" && "$sample/prog/VellQor" list 2>/dev/null --html="$sample/full.html" --fixdat="$sample/full.dat" \
  >/dev/null)
end=$(date +%s%N)
echo "full catalogue: page $(stat -c %s "$sample/full.html") bytes, fixdat $(stat -c %s "$sample/full.dat") bytes," \
  "list run with both $(((end - start) / 1000000)) ms"
[ "$(stat -c %s "$sample/full.html")" -lt 2000000 ] || { echo "the full page is over 2 MB" >&2; exit 1; }
