#!/usr/bin/env bash
# Runs two builds of the program over the same collection in every mode and
# says whether they did byte for byte the same: standard output, standard
# error, exit status, the tree left behind (names and contents) and the
# collection file. For changes meant to be invisible, such as speed work.
#
#   bench/same_output.sh OLD_BINARY NEW_BINARY [WORK_FOLDER]
#
# The collection is the demo's, with a few hundred images and ZIP archives
# of the benchmark corpus beside it when ../shared/bench's generator is there.
set -euo pipefail
old=$(realpath "$1")
new=$(realpath "$2")
work=${3:-/tmp/vq-same-output}
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work"
mkdir -p "$work/seed" "$work/bin" "$work/out"

"$new" --demo="$work/seed/demo" >/dev/null
corpus=/tmp/vq-bench/corpus-2000
if [ -d "$corpus/plain" ]; then
  mkdir -p "$work/seed/demo/plain" "$work/seed/demo/zip"
  mapfile -t plain < <(find "$corpus/plain" -name 'rom_*' | sort)
  mapfile -t zips < <(find "$corpus/zip" -name 'rom_*' | sort)
  cp "${plain[@]:0:300}" "$work/seed/demo/plain/"
  cp "${zips[@]:0:300}" "$work/seed/demo/zip/"
  cp "${plain[@]:300:100}" "${zips[@]:300:100}" "$work/seed/demo/"
fi

modes=("rename" "rename changes" "rename dirs" "rename inplace" "move" "scan" "scand" "scannew"
       "list" "listd" "audit" "audit2" "rename deep sep_" "rename --dry-run"
       "scand --csv=$work/report.csv" "list --threads=1" "scand --threads=4")

snapshot() {  # folder -> listing of every file but the program itself, with its hash
  (cd "$1" && find . -type f ! -path ./VellQor -print0 | sort -z | xargs -0 -r sha1sum)
}

run_one() {  # binary label mode
  rm -rf "$work/run" "$work/bin"/* "$work/report.csv" "$work/config"
  cp -a "$work/seed/demo" "$work/run"
  cp "$1" "$work/bin/VellQor"
  local status=0
  # shellcheck disable=SC2086
  (cd "$work/run" && XDG_CONFIG_HOME="$work/config" "$work/bin/VellQor" $3 \
      >"$work/out/$2.stdout" 2>"$work/out/$2.stderr") || status=$?
  echo "$status" >"$work/out/$2.status"
  snapshot "$work/run" >"$work/out/$2.tree"
  snapshot "$work/bin" >"$work/out/$2.program"
  [ -f "$work/report.csv" ] && cp "$work/report.csv" "$work/out/$2.csv" || true
}

differences=0
for mode in "${modes[@]}"; do
  run_one "$old" old "$mode"
  run_one "$new" new "$mode"
  same=yes
  for part in stdout stderr status tree program csv; do
    [ -f "$work/out/old.$part" ] || [ -f "$work/out/new.$part" ] || continue
    if ! cmp -s "$work/out/old.$part" "$work/out/new.$part"; then
      same=no
      echo "== $mode: $part differs"
      diff "$work/out/old.$part" "$work/out/new.$part" | head -10 || true
    fi
  done
  rm -f "$work/out"/*.csv
  [ "$same" = yes ] && echo "same: $mode" || differences=$((differences + 1))
done
echo "$differences mode(s) differ"
[ "$differences" -eq 0 ]
