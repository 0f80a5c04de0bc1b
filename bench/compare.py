#!/usr/bin/env python3
"""Times VellQor against floor programs and peer hashers over a synthetic corpus.

    bench/compare.py [--n 2000] [--runs 5] [--work /tmp/vq-bench] [--rss-flat] ...

One row per (mode, cache state, thread count): the program's median seconds
and peak RSS, the floor's median at the same thread count and at 2 threads,
7-Zip's and Python's medians, and the program's time as a ratio of each.

  scan-plain  `VellQor scan` in OUT/plain   floor `romscan -c isal -j N`
  scan-zip    `VellQor scan` in OUT/zip     floor `romscan -z libdeflate -j N`
  list-zip    `VellQor list` in OUT/known/zip  floor `romscan -z quick -j N`
  list-zip-dat  the same `list` with --dat=WORK/table.dat, a DAT file holding
              every entry of the built-in table: the user's-catalogue road on
              the same work; its row ends with its ratio to list-zip's

--startup times `VellQor list quiet nodb` in an empty folder (all a run costs
before and after its walk) beside the floor program over an empty folder.

--dat-load times how long the program takes to read the two No-Intro DAT
files of ../shared/dats (data/sources here), as clrmamepro text and as
Logiqx XML: `list` in an empty folder with both files, less the same run
without them, medians of --runs rounds.

  scan-7z     `VellQor scan` in OUT/7z      7-Zip: `7z t` over the same archives, N at a time
  list-7z     `VellQor list` in OUT/known/7z   7-Zip: `7z l` over the same archives

The 7z folders hold the same images, one per LZMA2 archive (made here with
the 7z program at -mx=1, once); the floor program and Python read no 7z,
so those rows have 7-Zip alone beside the program.

The floor program, the corpus generator and the known-CRC copier live in the
shared bench folder (default: ../shared/bench beside the repository) and are
run from there. The corpus, the floor binary and a Release build of the
program go into the work folder and are reused by later invocations.

The machine these numbers come from is usually shared, so contenders run in
turn within each round (program, floor, floor at 2 threads, 7-Zip, Python,
then again) and medians are compared: a burst of someone else's load then
lands on all of them rather than on one.
"""
import argparse
import hashlib
import os
import shutil
import statistics
import subprocess
import sys
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MODES = ("scan-plain", "scan-zip", "list-zip", "list-zip-dat", "scan-7z", "list-7z")
NO_INTRO = ("no-intro--game-boy.dat", "no-intro--game-boy-color.dat")
SEVEN_ZIP_MODES = ("scan-7z", "list-7z")
# Corpus files all start with this; anything else in a corpus folder was left
# there by a run (reports, listings) and must go before the next one, or later
# runs would do different work than the first.
CORPUS_PREFIX = "rom_"
TINY_PREFIX = "tiny_"

PY_PEER = r"""
import os, sys, zipfile, zlib
from concurrent.futures import ThreadPoolExecutor
kind, threads, folder = sys.argv[1], int(sys.argv[2]), sys.argv[3]
names = sorted(os.path.join(folder, e) for e in os.listdir(folder))

def plain(path):
    with open(path, "rb") as f:
        return [zlib.crc32(f.read())]

def members(path):
    with zipfile.ZipFile(path) as z:
        return [zlib.crc32(z.read(i)) for i in z.infolist()]

def directory(path):
    with zipfile.ZipFile(path) as z:
        return [i.CRC for i in z.infolist()]

work = {"plain": plain, "members": members, "directory": directory}[kind]
if threads == 1:
    crcs = list(map(work, names))
else:
    # zlib lets go of the interpreter lock while it hashes or inflates, so
    # threads do overlap on the large buffers.
    with ThreadPoolExecutor(threads) as pool:
        crcs = list(pool.map(work, names))
print("files", len(crcs))
"""


class Fail(Exception):
    pass


def say(*args):
    print(*args, flush=True)


def run_checked(cmd, what, **kw):
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **kw)
    if r.returncode != 0:
        tail = "\n".join(r.stdout.splitlines()[-25:])
        raise Fail(f"{what} failed (exit {r.returncode}): {' '.join(cmd)}\n{tail}")
    return r.stdout


# ---------------------------------------------------------------- building


def build_program(work):
    # One build folder per source tree: CMake will not reuse a folder
    # configured for another checkout.
    build = os.path.join(work, "build-" + hashlib.sha1(REPO.encode()).hexdigest()[:8])
    if not shutil.which("cmake"):
        raise Fail("cmake not found (tools/install-deps.sh installs the build tools)")
    say(f"building VellQor (Release) in {build} ...")
    # Warnings stay warnings here: a measuring build has no business stopping
    # on a newer compiler's false alarm that the normal build would report.
    run_checked(["cmake", "-S", REPO, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                 "-DVQ_WERROR=OFF", "-DVQ_BENCH=OFF"], "configuring VellQor")
    run_checked(["cmake", "--build", build, "-j2", "--target", "VellQor"], "building VellQor")
    return os.path.join(build, "VellQor")


def build_floor(work, shared):
    out = os.path.join(work, "bin")
    romscan = os.path.join(out, "romscan")
    src = os.path.join(shared, "romscan.c")
    if os.path.exists(romscan) and os.path.getmtime(romscan) >= os.path.getmtime(src):
        return romscan
    say(f"building the floor program into {out} ...")
    try:
        run_checked(["bash", os.path.join(shared, "build.sh"), out], "building romscan")
    except Fail as e:
        raise Fail(f"{e}\nromscan needs a C compiler and zlib1g-dev libdeflate-dev libisal-dev "
                   "(apt-get install zlib1g-dev libdeflate-dev libisal-dev)")
    return romscan


# ------------------------------------------------------------------ corpora


def file_digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def count_prefixed(folder, prefix):
    try:
        return sum(1 for e in os.listdir(folder) if e.startswith(prefix))
    except FileNotFoundError:
        return 0


def make_corpus(work, shared, n, jobs):
    out = os.path.join(work, f"corpus-{n}")
    table = os.path.join(REPO, "data", "rom_table.txt")
    ready = os.path.join(out, ".ready-corpus")
    if not (os.path.exists(ready) and count_prefixed(os.path.join(out, "plain"), CORPUS_PREFIX) == n
            and count_prefixed(os.path.join(out, "zip"), CORPUS_PREFIX) == n):
        # A half-written corpus from an interrupted run would give rows of
        # unknown size, so it is made again from nothing.
        shutil.rmtree(out, ignore_errors=True)
        say(f"generating {n} images into {out} (takes a while the first time) ...")
        t = time.monotonic()
        say(run_checked([sys.executable, os.path.join(shared, "make_corpus.py"), out,
                         "--n", str(n), "--jobs", str(jobs)], "make_corpus.py").strip())
        say(f"  done in {time.monotonic() - t:.0f} s")
        open(ready, "w").close()
    # The known copy depends on the table too: a changed table would leave
    # images that the program no longer recognises.
    known_ready = os.path.join(out, ".ready-known")
    stamp = file_digest(table)
    if not (os.path.exists(known_ready) and open(known_ready).read() == stamp
            and count_prefixed(os.path.join(out, "known", "zip"), CORPUS_PREFIX) == n):
        shutil.rmtree(os.path.join(out, "known"), ignore_errors=True)
        say("forcing CRCs to table entries for the known copy ...")
        t = time.monotonic()
        run_checked([sys.executable, os.path.join(shared, "make_known.py"), out, table], "make_known.py")
        say(f"  done in {time.monotonic() - t:.0f} s")
        with open(known_ready, "w") as f:
            f.write(stamp)
    return out


def _seven_zip_one(job):
    source, target = job
    subprocess.run(["7z", "a", "-bd", "-bso0", "-bsp0", "-m0=LZMA2", "-mx=1", "-mmt1", target + ".tmp.7z",
                    source], check=True, stdin=subprocess.DEVNULL)
    os.replace(target + ".tmp.7z", target)


def make_7z(corpus, jobs):
    """OUT/7z and OUT/known/7z: each image of OUT/plain and OUT/known/plain
    alone in an LZMA2 7z archive."""
    import multiprocessing
    for source, target in (("plain", "7z"), (os.path.join("known", "plain"), os.path.join("known", "7z"))):
        into = os.path.join(corpus, target)
        ready = os.path.join(into, ".ready")
        if os.path.exists(ready):
            continue
        shutil.rmtree(into, ignore_errors=True)
        os.makedirs(into)
        names = sorted(e for e in os.listdir(os.path.join(corpus, source)) if e.startswith(CORPUS_PREFIX))
        say(f"making {len(names)} 7z archives in {into} ...")
        t = time.monotonic()
        work = [(os.path.join(corpus, source, e), os.path.join(into, os.path.splitext(e)[0] + ".7z"))
                for e in names]
        with multiprocessing.Pool(jobs) as pool:
            pool.map(_seven_zip_one, work)
        say(f"  done in {time.monotonic() - t:.0f} s")
        open(ready, "w").close()


LOGO = bytes.fromhex("CEED6666CC0D000B03730083000C000D0008111F8889000E"
                     "DCCC6EE6DDDDD999BBBB67636E0EECCCDDDC999FBBB9333E")


def make_tiny(work, count):
    folder = os.path.join(work, "rssflat", f"tiny-{count}")
    if count_prefixed(folder, TINY_PREFIX) == count and os.path.exists(os.path.join(folder, ".ready")):
        return folder
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    say(f"writing {count} tiny images into {folder} ...")
    base = bytearray(4096)
    base[0x104:0x134] = LOGO
    for i in range(count):
        # A distinct title and tail per file, so every image has its own CRC.
        base[0x134:0x13E] = b"T%09d" % i
        base[-4:] = i.to_bytes(4, "little")
        with open(os.path.join(folder, f"{TINY_PREFIX}{i:06d}.gb"), "wb") as f:
            f.write(base)
    open(os.path.join(folder, ".ready"), "w").close()
    return folder


def clear_leftovers(folder, prefix):
    for e in os.listdir(folder):
        if e.startswith(prefix) or e.startswith(".ready"):
            continue
        p = os.path.join(folder, e)
        if os.path.isdir(p) and not os.path.islink(p):
            shutil.rmtree(p)
        else:
            os.remove(p)


# ----------------------------------------------------------------- running


class Cache:
    def __init__(self):
        self.reason = None
        if os.geteuid() != 0:
            self.reason = f"dropping the page cache needs root (running as uid {os.geteuid()})"
            return
        try:
            self.drop()
        except OSError as e:
            self.reason = f"cannot drop the page cache: {e}"

    @property
    def can_drop(self):
        return self.reason is None

    @staticmethod
    def drop():
        os.sync()
        with open("/proc/sys/vm/drop_caches", "w") as f:
            f.write("3\n")


TIME = "/usr/bin/time"


def timed(cmd, cwd, out_path, env=None):
    """Runs cmd; returns (seconds, peak RSS in KiB, exit status).

    The peak comes from GNU time rather than from this process's rusage: Linux
    carries the parent's high-water mark through fork and exec into the
    child's, so a child started from Python reports at least Python's size."""
    rss_path = out_path + ".rss"
    with open(out_path, "w") as out:
        start = time.perf_counter()
        rc = subprocess.call([TIME, "-f", "%M", "-o", rss_path, "--"] + cmd, cwd=cwd,
                             stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT, env=env)
        seconds = time.perf_counter() - start
    with open(rss_path) as f:
        # On a failed command the first line says so and the figure is last.
        lines = f.read().split()
    rss = int(lines[-1]) if lines and lines[-1].isdigit() else 0
    return seconds, rss, rc


def read_clrmamepro(path):
    """(header name, [(game, [(key, value) of each rom])]) of a clrmamepro
    file, with the importer's reader."""
    sys.path.insert(0, os.path.join(REPO, "tools"))
    import import_table  # noqa: E402
    with open(path, encoding="utf-8", errors="replace") as f:
        tokens = import_table.tokenize(f.read())
    name, games, pos = "", [], 0
    while pos < len(tokens):
        kind = tokens[pos][1]
        pairs, pos = import_table.parse_block(tokens, pos + 2)
        values = dict((k, v) for k, v in pairs if isinstance(v, str))
        if kind == "clrmamepro":
            name = values.get("name", "")
        elif kind == "game":
            games.append((values.get("name", ""), [r for k, r in pairs if k == "rom" and isinstance(r, list)]))
    return name, games


def write_logiqx(path, name, games):
    esc = lambda t: t.replace("&", "&amp;").replace("<", "&lt;").replace('"', "&quot;")
    out = ['<?xml version="1.0"?>', "<datafile>", f"\t<header><name>{esc(name)}</name></header>"]
    for game, roms in games:
        out.append(f'\t<game name="{esc(game)}">')
        for rom in roms:
            out.append("\t\t<rom " + " ".join(f'{k}="{esc(v)}"' for k, v in rom if isinstance(v, str)) + "/>")
        out.append("\t</game>")
    out.append("</datafile>")
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")


def write_table_dat(work):
    """A DAT of every built-in table entry, without sizes (the corpus's
    images have sizes of their own), for the list-zip-dat row."""
    path = os.path.join(work, "table.dat")
    with open(os.path.join(REPO, "data", "rom_table.txt")) as f, open(path, "w") as out:
        out.write('clrmamepro (\n\tname "Built-in table"\n)\n')
        for line in f:
            crc, name = line.rstrip("\n").split(" ", 1)
            out.write(f'game (\n\tname "{name}"\n\trom ( name "{name}.gb" crc {crc} )\n)\n')
    return path


class Program:
    """The program run as a user would, but from a private copy: it keeps its
    settings and collection file beside its own binary, and those must not
    carry over from one run to the next (a collection file changes what
    `list` does)."""

    def __init__(self, binary, work):
        self.dir = os.path.join(work, "run", "bin")
        shutil.rmtree(self.dir, ignore_errors=True)
        os.makedirs(self.dir)
        self.binary = os.path.join(self.dir, "VellQor")
        shutil.copy2(binary, self.binary)
        self.out = os.path.join(work, "run", "program.out")
        self.env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, "run", "config"))
        self.threads_ok = self._takes_threads(work)
        self.table_dat = write_table_dat(work)

    def _reset(self):
        for e in os.listdir(self.dir):
            if e != "VellQor":
                p = os.path.join(self.dir, e)
                shutil.rmtree(p) if os.path.isdir(p) else os.remove(p)

    def _takes_threads(self, work):
        empty = os.path.join(work, "run", "empty")
        shutil.rmtree(empty, ignore_errors=True)
        os.makedirs(empty)
        self._reset()
        _, _, rc = timed([self.binary, "scan", "--threads=1"], empty, self.out, self.env)
        self._reset()
        return rc == 0

    def command(self, mode, threads):
        verb = mode.split("-")[0]
        dat = [f"--dat={self.table_dat}"] if mode.endswith("-dat") else []
        return [self.binary, verb] + dat + ([f"--threads={threads}"] if self.threads_ok else [])

    def run(self, mode, threads, folder, prefix, expect):
        self._reset()
        clear_leftovers(folder, prefix)
        seconds, rss, rc = timed(self.command(mode, threads), folder, self.out, self.env)
        if rc != 0:
            with open(self.out, errors="replace") as f:
                tail = "".join(f.readlines()[-15:])
            raise Fail(f"VellQor {mode} in {folder} exited {rc}:\n{tail}")
        note = self._check(mode, folder, expect)
        clear_leftovers(folder, prefix)
        self._reset()
        return seconds, rss, note

    def _check(self, mode, folder, expect):
        # A run that silently skipped images would look fast; the listing and
        # the owned count say whether it saw all of them.
        if mode.startswith("scan"):
            listing = os.path.join(folder, "QorScan.txt")
            seen = sum(1 for _ in open(listing, errors="replace")) if os.path.exists(listing) else 0
            return None if seen == expect else f"scan listed {seen} of {expect} images"
        with open(self.out, errors="replace") as f:
            text = f.read()
        if expect is None or f"You have {expect} of" in text:
            return None
        return f"list did not report owning {expect} images"


def floor_cmd(romscan, mode, threads, folder):
    mode = mode.replace("-dat", "")
    if mode in SEVEN_ZIP_MODES:
        return None
    how = {"scan-plain": ["-c", "isal"], "scan-zip": ["-z", "libdeflate"], "list-zip": ["-z", "quick"]}[mode]
    return [romscan] + how + ["-j", str(threads), folder]


def sevenzip_cmd(mode, threads, folder):
    mode = mode.replace("-dat", "")
    if mode in SEVEN_ZIP_MODES:
        # The archives split into N lists by turns, one 7z process per list,
        # all at once: N archives are read at a time, as the program does.
        names = sorted(e for e in os.listdir(folder) if e.startswith(CORPUS_PREFIX) and e.endswith(".7z"))
        parts = threads if mode == "scan-7z" else 1
        lists = []
        for i in range(parts):
            path = os.path.join(os.path.dirname(folder), f".7z-list-{os.path.basename(folder)}-{i}")
            with open(path, "w") as f:
                f.write("\n".join(names[i::parts]) + "\n")
            lists.append(path)
        verb = "t" if mode == "scan-7z" else "l"
        runs = " & ".join(f"7z {verb} -mmt1 -an -ai@'{path}' >/dev/null" for path in lists)
        return ["sh", "-c", f"{runs}; wait"]
    if mode == "scan-plain":
        return ["7z", "h", "-scrcCRC32", f"-mmt{threads}", folder]
    if mode == "scan-zip":
        return ["7z", "t", f"-mmt{threads}", os.path.join(folder, "*.zip")]
    # Listing reads each archive's directory and nothing more, as `list` does.
    return ["7z", "l", os.path.join(folder, "*.zip")]


def python_cmd(mode, threads, folder):
    mode = mode.replace("-dat", "")
    if mode in SEVEN_ZIP_MODES:
        return None
    kind = {"scan-plain": "plain", "scan-zip": "members", "list-zip": "directory"}[mode]
    return [sys.executable, "-c", PY_PEER, kind, str(threads), folder]


# ------------------------------------------------------------------ report


def fmt_s(values):
    return f"{statistics.median(values):.3f}" if values else "-"


def fmt_ratio(num, den):
    if not num or not den:
        return "-"
    return f"{statistics.median(num) / statistics.median(den):.2f}x"


def print_table(rows, header_note):
    head = ["mode", "cache", "thr", "VellQor s", "RSS MiB", "floor@N s", "/floor@N",
            "floor@2 s", "/floor@2", "7z s", "/7z", "python s", "/python"]
    lines = []
    for r in rows:
        t = r["times"]
        rss = f"{max(r['rss']) / 1024:.1f}" if r["rss"] else "-"
        thr = str(r["threads"]) + ("" if r["threads_ok"] else " (no --threads)")
        lines.append([r["mode"], r["cache"], thr, fmt_s(t["prog"]), rss,
                      fmt_s(t["floor"]), fmt_ratio(t["prog"], t["floor"]),
                      fmt_s(t["floor2"]), fmt_ratio(t["prog"], t["floor2"]),
                      fmt_s(t["7z"]), fmt_ratio(t["prog"], t["7z"]),
                      fmt_s(t["py"]), fmt_ratio(t["prog"], t["py"])])
    widths = [max(len(str(x[i])) for x in [head] + lines) for i in range(len(head))]
    out = [header_note, ""]
    for x in [head] + lines:
        out.append("  ".join(str(v).ljust(w) if i < 3 else str(v).rjust(w)
                             for i, (v, w) in enumerate(zip(x, widths))).rstrip())
    out.append("")
    out.append("medians of the timed runs; /X is VellQor's median over X's (below 1 is faster);")
    out.append("RSS is VellQor's largest peak over the row's runs; floor@2 is romscan at 2 threads.")
    base = dict(((r["cache"], r["threads"]), r) for r in rows if r["mode"] == "list-zip")
    for r in rows:
        b = base.get((r["cache"], r["threads"]))
        if r["mode"] == "list-zip-dat" and b:
            out.append(f"list-zip-dat {r['cache']} {r['threads']}: {fmt_ratio(r['times']['prog'], b['times']['prog'])}"
                       " of list-zip (the DAT road over the built-in table's)")
    for r in rows:
        for n in sorted(set(r["notes"])):
            out.append(f"warning: {r['mode']} {r['cache']} {r['threads']}: {n}")
    return "\n".join(out)


# -------------------------------------------------------------------- main


def measure(args, prog, romscan, corpus, cache, have_7z):
    folders = {"scan-plain": os.path.join(corpus, "plain"),
               "scan-zip": os.path.join(corpus, "zip"),
               "list-zip": os.path.join(corpus, "known", "zip"),
               "list-zip-dat": os.path.join(corpus, "known", "zip"),
               "scan-7z": os.path.join(corpus, "7z"),
               "list-7z": os.path.join(corpus, "known", "7z")}
    scratch = os.path.join(args.work, "run", "peer.out")
    states = [s for s in ("warm", "cold") if s in args.cache]
    if "cold" in states and not cache.can_drop:
        say(f"cold rows skipped: {cache.reason}")
        states.remove("cold")
    rows = []
    for mode in args.modes:
        folder = folders[mode]
        for state in states:
            for threads in args.threads:
                contenders = [("prog", None), ("floor", floor_cmd(romscan, mode, threads, folder))]
                if threads != 2:
                    contenders.append(("floor2", floor_cmd(romscan, mode, 2, folder)))
                if have_7z and (not args.no_peers or mode in SEVEN_ZIP_MODES):
                    contenders.append(("7z", sevenzip_cmd(mode, threads, folder)))
                if not args.no_peers:
                    contenders.append(("py", python_cmd(mode, threads, folder)))
                contenders = [(key, cmd) for key, cmd in contenders if key == "prog" or cmd]
                row = {"mode": mode, "cache": state, "threads": threads, "threads_ok": prog.threads_ok,
                       "times": {k: [] for k in ("prog", "floor", "floor2", "7z", "py")},
                       "rss": [], "notes": []}
                say(f"{mode} {state} {threads} thread(s): {args.runs} rounds of "
                    f"{', '.join(k for k, _ in contenders)}")
                rounds = args.runs + (1 if state == "warm" else 0)
                for i in range(rounds):
                    # The first warm round only brings the files into the cache.
                    keep = state == "cold" or i > 0
                    for key, cmd in contenders:
                        clear_leftovers(folder, CORPUS_PREFIX)
                        if state == "cold":
                            cache.drop()
                        if key == "prog":
                            s, rss, note = prog.run(mode, threads, folder, CORPUS_PREFIX, args.n)
                            if note:
                                row["notes"].append(note)
                            if keep:
                                row["rss"].append(rss)
                        else:
                            s, _, rc = timed(cmd, folder, scratch)
                            if rc != 0:
                                with open(scratch, errors="replace") as f:
                                    tail = "".join(f.readlines()[-10:])
                                raise Fail(f"{' '.join(cmd[:4])} ... exited {rc}:\n{tail}")
                        if keep:
                            row["times"][key].append(s)
                if threads == 2 and mode not in SEVEN_ZIP_MODES:
                    row["times"]["floor2"] = row["times"]["floor"]
                rows.append(row)
    return rows


def dat_load(args, prog):
    """Median seconds the two No-Intro DAT files add to a run, per format."""
    sources = [os.path.join(REPO, "data", "sources", f) for f in NO_INTRO]
    xml = []
    for path in sources:
        name, games = read_clrmamepro(path)
        xml.append(os.path.join(args.work, os.path.basename(path)[:-4] + ".xml"))
        write_logiqx(xml[-1], name, games)
    empty = os.path.join(args.work, "run", "empty")
    os.makedirs(empty, exist_ok=True)
    size = sum(os.path.getsize(p) for p in sources) / 2**20
    forms = [("built-in", []), ("clrmamepro", sources), ("Logiqx XML", xml)]
    times = {f: [] for f, _ in forms}
    for i in range(args.runs + 1):
        for form, files in forms:
            prog._reset()
            s, _, rc = timed([prog.binary, "list", "--threads=1"] + [f"--dat={p}" for p in files], empty, prog.out,
                             prog.env)
            if rc != 0:
                raise Fail(f"list with {form} DATs exited {rc}")
            if i > 0:
                times[form].append(s)
    base = statistics.median(times["built-in"])
    lines = [f"loading the two No-Intro DAT files ({size:.1f} MiB as clrmamepro), medians of {args.runs} runs:"]
    for form, _ in forms[1:]:
        lines.append(f"  {form:<11} {1000 * (statistics.median(times[form]) - base):6.1f} ms"
                     f"  (run {statistics.median(times[form]):.3f} s, built-in {base:.3f} s)")
    say("")
    for line in lines:
        say(line)
    return "\n".join(lines)


def startup(args, prog, romscan):
    """Median seconds of `VellQor list quiet nodb` in an empty folder (the
    run's whole fixed cost: loading, settings, the missing list of every
    entry) beside the floor program's run over an empty folder, in turn."""
    empty = os.path.join(args.work, "run", "empty-start")
    shutil.rmtree(empty, ignore_errors=True)
    os.makedirs(empty)
    forms = [("VellQor", [prog.binary, "list", "quiet", "nodb"]),
             ("floor", [romscan, "-c", "isal", "-j", "1", empty])]
    times = {f: [] for f, _ in forms}
    runs = max(args.runs, 20)
    for i in range(runs + 1):
        for form, cmd in forms:
            prog._reset()
            for e in os.listdir(empty):
                os.remove(os.path.join(empty, e))
            s, _, rc = timed(cmd, empty, prog.out, prog.env)
            if rc != 0:
                raise Fail(f"{form} in an empty folder exited {rc}")
            if i > 0:
                times[form].append(s)
    program, floor = (statistics.median(times[f]) for f, _ in forms)
    line = (f"start-up in an empty folder, medians of {runs} runs: VellQor list quiet nodb "
            f"{1000 * program:.1f} ms, floor {1000 * floor:.1f} ms "
            f"({fmt_ratio(times['VellQor'], times['floor'])})")
    say("")
    say(line)
    return line


def rss_flat(args, prog):
    say("")
    say("peak RSS of VellQor over folders of tiny (4 KiB) images, warm cache:")
    counts = (1000, 100000)
    folders = {c: make_tiny(args.work, c) for c in counts}
    head = f"{'files':>7}  {'thr':<18}  {'scan s':>7}  {'scan MiB':>8}  {'list s':>7}  {'list MiB':>8}"
    say(head)
    results = []
    for c in counts:
        for threads in args.threads:
            cells = []
            for mode in ("scan-plain", "list-plain"):
                # One untimed run reads the folder into the cache.
                prog.run(mode, threads, folders[c], TINY_PREFIX, None)
                s, rss, note = prog.run(mode, threads, folders[c], TINY_PREFIX,
                                        c if mode.startswith("scan") else None)
                if note:
                    say(f"warning: {c} files, {mode}: {note}")
                cells.append((s, rss))
            thr = str(threads) + ("" if prog.threads_ok else " (no --threads)")
            line = (f"{c:>7}  {thr:<18}  {cells[0][0]:>7.3f}  {cells[0][1] / 1024:>8.1f}  "
                    f"{cells[1][0]:>7.3f}  {cells[1][1] / 1024:>8.1f}")
            say(line)
            results.append(line)
    return "\n".join(["peak RSS over tiny images:", head] + results)


def parse_args():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--n", type=int, default=2000, help="images in the corpus (default 2000, ~1 GiB)")
    ap.add_argument("--runs", "-k", type=int, default=5, help="timed runs per contender and row (default 5)")
    ap.add_argument("--work", default="/tmp/vq-bench", help="corpus, builds and scratch (default /tmp/vq-bench)")
    ap.add_argument("--shared", default=os.path.join(os.path.dirname(REPO), "shared", "bench"),
                    help="folder of make_corpus.py, make_known.py, build.sh (default ../shared/bench)")
    ap.add_argument("--binary", help="measure this VellQor instead of building one from this tree")
    ap.add_argument("--modes", default=",".join(MODES),
                    help=f"comma-separated, of {', '.join(MODES)} (default all; empty for none)")
    ap.add_argument("--threads", default="1,2", help="thread counts, comma-separated (default 1,2)")
    ap.add_argument("--cache", default="warm,cold", help="warm, cold or both (default warm,cold)")
    ap.add_argument("--jobs", type=int, default=2, help="processes for generating the corpus (default 2)")
    ap.add_argument("--no-peers", action="store_true", help="leave out 7-Zip and Python")
    ap.add_argument("--dat-load", action="store_true",
                    help="also time reading the two No-Intro DAT files in both formats")
    ap.add_argument("--startup", action="store_true",
                    help="also time a run in an empty folder beside the floor program's")
    ap.add_argument("--rss-flat", action="store_true",
                    help="also print peak RSS over 1,000 and 100,000 tiny images")
    a = ap.parse_args()
    a.modes = [m for m in a.modes.split(",") if m]
    for m in a.modes:
        if m not in MODES:
            ap.error(f"unknown mode {m!r}; choose from {', '.join(MODES)}")
    a.threads = [int(t) for t in a.threads.split(",") if t]
    a.cache = [c for c in a.cache.split(",") if c]
    for c in a.cache:
        if c not in ("warm", "cold"):
            ap.error(f"unknown cache state {c!r}; choose warm, cold or both")
    if a.runs < 1 or a.n < 1 or not a.threads or min(a.threads) < 1:
        ap.error("--runs, --n and every thread count must be at least 1")
    a.work = os.path.abspath(a.work)
    a.shared = os.path.abspath(a.shared)
    return a


def main():
    args = parse_args()
    for f in ("make_corpus.py", "make_known.py", "build.sh", "romscan.c"):
        if not os.path.exists(os.path.join(args.shared, f)):
            raise Fail(f"no {f} in {args.shared} (pass the shared bench folder with --shared)")
    if not os.access(TIME, os.X_OK):
        raise Fail(f"no {TIME}, which measures peak memory (apt-get install time)")
    os.makedirs(args.work, exist_ok=True)

    binary = os.path.abspath(args.binary) if args.binary else build_program(args.work)
    if not os.access(binary, os.X_OK):
        raise Fail(f"no program at {binary}")
    romscan = build_floor(args.work, args.shared)
    have_7z = shutil.which("7z") is not None
    if not have_7z and not args.no_peers:
        say("7z not found: its columns stay empty (apt-get install p7zip-full)")
    corpus = make_corpus(args.work, args.shared, args.n, args.jobs) if args.modes else None
    if corpus and any(m in SEVEN_ZIP_MODES for m in args.modes):
        if not have_7z:
            raise Fail("the 7z rows need the 7z program (apt-get install p7zip-full)")
        make_7z(corpus, args.jobs)

    prog = Program(binary, args.work)
    if not prog.threads_ok:
        say("this VellQor does not take --threads: it runs without it, rows marked (no --threads)")
    cache = Cache()

    rows = measure(args, prog, romscan, corpus, cache, have_7z) if args.modes else []
    report = []
    if rows:
        size = sum(os.path.getsize(os.path.join(corpus, "plain", e))
                   for e in os.listdir(os.path.join(corpus, "plain")))
        note = (f"{args.n} images ({size / 2**30:.2f} GiB) in {corpus}, {args.runs} timed runs each, "
                f"{os.cpu_count()} CPUs, VellQor {binary}")
        if not cache.can_drop and "cold" in args.cache:
            note += f"\ncold rows skipped: {cache.reason}"
        report.append(print_table(rows, note))
        say("")
        say(report[-1])
    if args.startup:
        report.append(startup(args, prog, romscan))
    if args.dat_load:
        report.append(dat_load(args, prog))
    if args.rss_flat:
        report.append(rss_flat(args, prog))
    if report:
        with open(os.path.join(args.work, "last-report.txt"), "w") as f:
            f.write("\n\n".join(report) + "\n")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Fail as e:
        print(f"compare.py: {e}", file=sys.stderr)
        sys.exit(1)
    except KeyboardInterrupt:
        print("compare.py: interrupted", file=sys.stderr)
        sys.exit(130)
