#!/usr/bin/env python3
"""Benchmarks Quorvel against du, gdu, fpart and cp on the same trees, in one run.

bench/run.py [--scale F] [--runs N] [--dir DIR] [--only SECTION] [--baseline COMMIT]
             [--baseline-program PATH] [--seeds N] [--sizes N,N] [--copies CASE,CASE]

Prints a Markdown table of medians (min, max), peak memory and ratios against the reference
tools measured in the same run. The scan, cold, copy, verify and manifest sections run their
commands in turn, round by round, so that other work on the machine weighs on each alike; the
scan, cold and copy sections say the load average around them. --scale shrinks every tree (0.1
for a quick look). --baseline builds an earlier commit too and times its copy beside today's.

Sections: scan (warm, against du, gdu and fpart), cold (caches dropped, against du, gdu and
fpart), copy (against cp -a && sync: 2 GB, 20,000 files of up to 16 kB, 100,000 small files,
4 x 1 GiB), units (500 units against one),
plan (what -f=iso and -p cost in planning a million files), pack (units for -s, -b and -p beside
the lower bound on seeded collections, real trees and the hard classes; -p against -b on a million
files), verify (-v against the same copy without it), manifest (-m against the same copy without
it), check (quorvel -c on a unit against sha256sum -c in it, cold and warm), memory (peak
memory of a scan-only plan of ten million empty files, and bytes a file; the tree, made for it,
is deleted after; not part of a full run: it takes a quarter of an hour and ten million inodes).
"""
import argparse
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)


def sh(command, **kwargs):
    return subprocess.run(command, shell=True, check=True, **kwargs)


def ensure_tools():
    missing = [pkg for tool, pkg in (("fpart", "fpart"), ("gdu", "gdu"), ("hyperfine", "hyperfine"),
                                     ("/usr/bin/time", "time")) if not shutil.which(tool)]
    if missing:
        sh("apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "
           + " ".join(missing))


def build(source=REPO, out=os.path.join(REPO, "build-bench")):
    sh(f"cmake -S {source} -B {out} -DCMAKE_BUILD_TYPE=Release -DQUORVEL_TESTS=OFF >/dev/null"
       f" && cmake --build {out} -j2 >/dev/null")
    return os.path.join(out, "quorvel")


def build_baseline(commit):
    """The program as it was at `commit`, built in a work tree of its own."""
    tree = os.path.join(tempfile.gettempdir(), f"quorvel-baseline-{commit}")
    if not os.path.isdir(tree):
        sh(f"git -C {REPO} worktree add -f {tree} {commit} >/dev/null 2>&1")
    return build(tree, tree + "-build")


def make_tree(root, files, median, real=False, seed=1, sigma=1.5, max_bytes=None):
    if os.path.isdir(root):
        return
    flag = " --real" if real else ""
    if max_bytes:
        flag += f" --max-bytes {max_bytes}"
    sh(f"python3 {HERE}/make_tree.py {root}.part {files} {median}{flag} --seed {seed}"
       f" --sigma {sigma}")
    os.rename(root + ".part", root)


def time_commands(commands, runs, prepare=None, warmup=1):
    """Median, min and max wall seconds of each command, warm cache."""
    with tempfile.NamedTemporaryFile(suffix=".json") as report:
        args = ["hyperfine", "--style", "none", "--warmup", str(warmup), "--runs", str(runs),
                "--export-json", report.name]
        if prepare:
            args += ["--prepare", prepare]
        subprocess.run(args + list(commands), check=True, stdout=subprocess.DEVNULL)
        results = json.load(open(report.name))["results"]
    return [(r["median"], r["min"], r["max"]) for r in results]


def time_interleaved(commands, runs, prepare=None, warmup=1):
    """Median, min and max wall seconds of each command, run in turn, round by round: on a
    machine shared with other work, a busy spell weighs on every command alike, not on the
    one that happened to be timed during it."""
    for _ in range(warmup):
        for command in commands:
            if prepare:
                sh(prepare)
            subprocess.run(command, shell=True, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
    times = [[] for _ in commands]
    for _ in range(runs):
        for i, command in enumerate(commands):
            if prepare:
                sh(prepare)
            started = time.monotonic()
            subprocess.run(command, shell=True, check=True, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            times[i].append(time.monotonic() - started)
    return [(statistics.median(t), min(t), max(t)) for t in times]


def load_average():
    return " / ".join(f"{x:.2f}" for x in os.getloadavg())


def peak_kib(command, prepare=None):
    if prepare:
        sh(prepare)
    out = subprocess.run(f"/usr/bin/time -f %M sh -c '{command}' >/dev/null", shell=True,
                         check=True, stderr=subprocess.PIPE, text=True).stderr
    return int(out.strip().splitlines()[-1])


def row(name, timing, ref, mem=None, ref_mem=None):
    median, low, high = timing
    text = f"| {name} | {median:.3f} s ({low:.3f}–{high:.3f}) | {median / ref[0]:.2f} |"
    if mem is not None:
        text += f" {mem / 1024:.1f} MiB | {mem / ref_mem:.2f} |"
    print(text, flush=True)


def scan_benchmarks(quorvel, base, scale, runs, sizes):
    """Warm scans: every tool once before the timed runs, so that the tree is in the caches."""
    for files in sizes:
        n = max(1000, int(files * scale))
        tree = os.path.join(base, f"scan-{n}-50000")
        make_tree(tree, n, 50_000)
        names = ("quorvel -u=cd", "quorvel -b -u=cd", "du -sb", "gdu -npsa", "fpart -s 700M")
        commands = [f"{quorvel} -u=cd {tree}", f"{quorvel} -b -u=cd {tree}", f"du -sb {tree}",
                    f"gdu -npsa {tree}", f"fpart -s 700M {tree}"]
        load = load_average()
        timings = time_interleaved(commands, runs)
        mems = [peak_kib(c) for c in commands]
        print(f"\n**Warm scan, {n:,} files** (time against du -sb, memory against fpart; load"
              f" average before: {load}, after: {load_average()})\n")
        print("| command | wall median (min–max) | time / du | peak RSS | RSS / fpart |")
        print("|---|---|---|---|---|")
        for name, timing, mem in zip(names, timings, mems):
            row(name, timing, timings[2], mem, mems[4])


def cold_scan_benchmark(quorvel, base, scale, runs, sizes):
    """The caches dropped before each run: reading the tree's metadata sets the pace."""
    for files in sizes:
        n = max(1000, int(files * scale))
        tree = os.path.join(base, f"scan-{n}-50000")
        make_tree(tree, n, 50_000)
        names = ("quorvel -u=cd", "du -sb", "gdu -npsa", "fpart -s 700M")
        commands = [f"{quorvel} -u=cd {tree}", f"du -sb {tree}", f"gdu -npsa {tree}",
                    f"fpart -s 700M {tree}"]
        drop = "sync; echo 3 > /proc/sys/vm/drop_caches"
        load = load_average()
        timings = time_interleaved(commands, runs, drop, warmup=0)
        print(f"\n**Cold scan, {n:,} files** (caches dropped before each run; time against du -sb,"
              f" quorvel / gdu = {timings[0][0] / timings[2][0]:.2f}; load average before: {load},"
              f" after: {load_average()})\n")
        print("| command | wall median (min–max) | time / du |")
        print("|---|---|---|")
        for name, timing in zip(names, timings):
            row(name, timing, timings[1])


COPY_CASES = {
    "2gb": ("about 2 GB in 20,000 files", 20_000, 32_500, 1.5, None),
    "small": ("20,000 files of up to 16 kB", 20_000, 4_000, 1.5, 16_384),
    "many": ("100,000 small files", 100_000, 3_000, 1.5, None),
    "large": ("4 files of 1 GiB", 4, 1 << 30, 0.0, None),
}


def copy_benchmarks(quorvel, base, scale, runs, baseline=None, cases=tuple(COPY_CASES)):
    for case in cases:
        label, files, median, sigma, max_bytes = COPY_CASES[case]
        n = max(min(files, 500), int(files * scale))
        suffix = f"-max{max_bytes}" if max_bytes else ""
        src = os.path.join(base, f"copy-{n}-{median}{suffix}")
        make_tree(src, n, median, real=True, seed=2 if sigma else 4, sigma=sigma,
                  max_bytes=max_bytes)
        dest = os.path.join(base, "dest")
        # What the previous run wrote is on the disk, and the disk is idle, before each run.
        prepare = f"rm -rf {dest}; sync; sleep 1"
        # Quorvel flushes each unit to the device itself.
        commands = [f"{quorvel} -u=dvd {src} {dest}", f"sh -c 'cp -a {src} {dest} && sync'"]
        if baseline:
            commands.append(f"{baseline} -u=dvd {src} {dest}")
        load = load_average()
        timings = time_interleaved(commands, runs, prepare, warmup=1)
        sh(f"rm -rf {dest}")
        total = int(subprocess.check_output(f"du -sb {src}", shell=True).split()[0])
        print(f"\n**Copy, {label}: {n:,} files, {total / 1e9:.2f} GB** (ratio against cp -a;"
              f" load average before: {load}, after: {load_average()})\n")
        print("| command | wall median (min–max) | time / cp |")
        print("|---|---|---|")
        row("quorvel -u=dvd SRC DEST", timings[0], timings[1])
        row("cp -a SRC DEST && sync", timings[1], timings[1])
        if baseline:
            row("the baseline's quorvel -u=dvd SRC DEST", timings[2], timings[1])
            print(f"\ntoday / baseline = {timings[0][0] / timings[2][0]:.3f}")


def unit_limit_benchmark(quorvel, base, scale):
    n = max(5000, int(1_000_000 * scale))
    tree = os.path.join(base, f"units-{n}")
    make_tree(tree, n, 1_000, seed=3)
    total = int(subprocess.check_output(f"du -sb --apparent-size {tree}", shell=True).split()[0])
    unit = max(4096, total // 480)
    dest = os.path.join(base, "dest")
    prepare = f"rm -rf {dest}"
    commands = [f"{quorvel} -b -i -u={unit} {tree} {dest}", f"{quorvel} -b -i -u={total + 1} {tree} {dest}"]
    timings = time_commands(commands, 1 if scale >= 1 else 3, prepare)
    sh(prepare)
    print(f"\n**Bookkeeping at the unit limit: {n:,} sparse files planned and written** "
          f"(ratio against the same files written into one unit)\n")
    print("| command | wall median (min–max) | time / one unit |")
    print("|---|---|---|")
    row(f"into about 480 units (-u={unit})", timings[0], timings[1])
    row("into one unit", timings[1], timings[1])


def plan_benchmark(quorvel, base, scale, runs):
    n = max(1000, int(1_000_000 * scale))
    tree = os.path.join(base, f"scan-{n}-50000")
    make_tree(tree, n, 50_000)
    commands = [f"{quorvel} -b -u=cd80 {tree}", f"{quorvel} -b -f=iso -u=cd80 {tree}",
                f"{quorvel} -p -u=cd80 {tree}"]
    timings = time_interleaved(commands, runs)
    mems = [peak_kib(c) for c in commands]
    print(f"\n**Planning {n:,} files, scan included** (time and peak memory against -b)\n")
    print("| command | wall median (min–max) | time / -b | peak RSS | RSS / -b |")
    print("|---|---|---|---|---|")
    for name, timing, mem in zip(("quorvel -b -u=cd80", "quorvel -b -f=iso -u=cd80",
                                  "quorvel -p -u=cd80"), timings, mems):
        row(name, timing, timings[0], mem, mems[0])


# Each collection onto its media: the switches a user would give.
COLLECTIONS = (
    ("video", ("dvd5", "bd25"), "-f=iso"), ("images", ("bd25", "bd50"), "-f=iso"),
    ("albums", ("cd80", "dvd5"), "-f=iso -k=2"), ("photos", ("dvd5", "bd25"), "-f=iso -k=2"),
)
# The hard classes, on units of 1,000,000 bytes: exact triplets (units of the optimum) and
# Johnson's family (files, named smallest first).
HARD = (("triplets", 40), ("triplets", 83), ("triplets", 167), ("triplets", 333),
        ("triplets", 450), ("johnson", 1200))
# Real trees of this machine, as images.
SYSTEM = (("/usr/share", "cd80"), ("/usr/lib", "dvd5"), ("/usr/include", "cd74"))


def units_of(output):
    match = re.search(r"redistributed to ([\d,]+) units", output)
    return int(match.group(1).replace(",", "")) if match else None


def bound_of(output, units):
    """The lower bound -p proves: its plan where it says so, else the number it names."""
    fewest = re.search(r"no plan can use fewer than ([\d,]+)", output)
    if fewest:
        return int(fewest.group(1).replace(",", ""))
    return units if "the fewest possible" in output else None


def collection(base, kind, seed, count=None):
    name = f"{kind}-{seed}" + (f"-{count}" if count else "")
    root = os.path.join(base, "collections", name)
    if not os.path.isdir(root):
        extra = f" --count {count}" if count else ""
        sh(f"python3 {HERE}/make_collection.py {kind} {root}.part --seed {seed}{extra}")
        os.rename(root + ".part", root)
    return root


def plan_units(quorvel, root, switches):
    """Units of -s, -b and -p, -p's bound, and the seconds -p took beyond -b (its search)."""
    units, seconds = {}, {}
    for mode in ("s", "b", "p"):
        started = time.monotonic()
        out = subprocess.run(f"{quorvel} -{mode} {switches} {root}", shell=True,
                             capture_output=True, text=True).stdout
        seconds[mode] = time.monotonic() - started
        units[mode] = units_of(out)
        if mode == "p":
            bound = bound_of(out, units["p"])
            claims = "the fewest possible" in out
    return units, bound, claims, seconds["p"] - seconds["b"]


def pack_benchmark(quorvel, base, seeds, scale, runs):
    print("\n**-p against its lower bound** (seeded collections as images, sizes only; the hard"
          " classes on units of 1,000,000 bytes; at the bound = the proven optimum)\n")
    print("| collection | medium | plans | -s | -b | -p | lower bound | -p at the bound |"
          " most search time |")
    print("|---|---|---|---|---|---|---|---|---|")
    everything = {"plans": 0, "at": 0, "claims": 0, "wrong": 0, "search": 0.0}
    misses = []

    def report(label, medium, runs_):
        # A plan of more than 500 units fails: its column says so.
        totals = {k: "> 500" if any(r[0][k] is None for r in runs_) else sum(r[0][k] for r in runs_)
                  for k in ("s", "b", "p")}
        bound = sum(r[1] for r in runs_)
        at = sum(1 for r in runs_ if r[0]["p"] == r[1])
        search = max(r[3] for r in runs_)
        everything["plans"] += len(runs_)
        everything["at"] += at
        everything["claims"] += sum(1 for r in runs_ if r[2])
        everything["wrong"] += sum(1 for r in runs_ if r[2] and r[0]["p"] != r[1])
        everything["search"] = max(everything["search"], search)
        print(f"| {label} | {medium} | {len(runs_)} | {totals['s']} | {totals['b']} | {totals['p']}"
              f" | {bound} | {at} ({100 * at / len(runs_):.0f} %) | {search:.2f} s |", flush=True)

    for kind, media, switches in COLLECTIONS:
        for medium in media:
            done = []
            for seed in range(1, seeds + 1):
                root = collection(base, kind, seed)
                result = plan_units(quorvel, root, f"-u={medium} {switches}")
                done.append(result)
                if result[0]["p"] != result[1]:
                    misses.append(f"{kind} seed {seed} on {medium}: -p {result[0]['p']},"
                                  f" bound {result[1]}")
            report(f"{kind} ({switches})", medium, done)
    for tree, medium in SYSTEM:
        if os.path.isdir(tree):
            result = plan_units(quorvel, tree, f"-u={medium} -f=iso -i")
            if result[0]["p"] != result[1]:
                misses.append(f"{tree} on {medium}: -p {result[0]['p']}, bound {result[1]}")
            report(tree, medium, [result])
    for kind, count in HARD:
        done = []
        for seed in range(1, max(1, seeds // 4) + 1):
            root = collection(base, kind, seed, count)
            result = plan_units(quorvel, root, "-u=1000000")
            done.append(result)
        files = count * 3 if kind == "triplets" else count
        report(f"{kind}, {files:,} files", "1,000,000 bytes", done)
    print(f"\n-p reached the lower bound in {everything['at']} of {everything['plans']} plans"
          f" ({100 * everything['at'] / everything['plans']:.1f} %); it said \"the fewest"
          f" possible\" {everything['claims']} times, {everything['wrong']} of them above the bound;"
          f" the most time -p took beyond -b was {everything['search']:.2f} s.")
    for miss in misses:
        print(f"- {miss}")

    n = max(1000, int(1_000_000 * scale))
    tree = os.path.join(base, f"scan-{n}-50000")
    make_tree(tree, n, 50_000)
    commands = [f"{quorvel} -b -u=cd80 {tree}", f"{quorvel} -p -u=cd80 {tree}"]
    timings = time_commands(commands, runs)
    mems = [peak_kib(c) for c in commands]
    print(f"\n**-p against -b on {n:,} files, scan included** (time and peak memory against -b)\n")
    print("| command | wall median (min–max) | time / -b | peak RSS | RSS / -b |")
    print("|---|---|---|---|---|")
    for name, timing, mem in zip(("quorvel -b -u=cd80", "quorvel -p -u=cd80"), timings, mems):
        row(name, timing, timings[0], mem, mems[0])


def switch_benchmark(quorvel, base, scale, runs, switch, what):
    """The copy of about 2 GB with `switch` against the same copy without it, in turn."""
    n = max(500, int(20_000 * scale))
    src = os.path.join(base, f"copy-{n}-32500")
    make_tree(src, n, 32_500, real=True, seed=2)
    dest = os.path.join(base, "dest")
    # What the previous run wrote is on the disk, and the disk is idle, before each run.
    prepare = f"sh -c 'rm -rf {dest}; sync; sleep 1'"
    commands = [f"{quorvel} -u=dvd {src} {dest}", f"{quorvel} -u=dvd {switch} {src} {dest}"]
    timings = time_interleaved(commands, runs, prepare)
    sh(f"rm -rf {dest}")
    print(f"\n**{what.format(n=f'{n:,}')}** (ratio against the same copy without {switch})\n")
    print(f"| command | wall median (min–max) | time / without {switch} |")
    print("|---|---|---|")
    row("quorvel -u=dvd SRC DEST", timings[0], timings[0])
    row(f"quorvel -u=dvd {switch} SRC DEST", timings[1], timings[0])


def verify_benchmark(quorvel, base, scale, runs):
    """What -v adds to a copy: every copy read back and compared with its source."""
    switch_benchmark(quorvel, base, scale, runs, "-v", "Verifying {n} files of about 2 GB")


def manifest_benchmark(quorvel, base, scale, runs):
    """What -m adds to a copy: every byte hashed on its way, and each unit's manifest written."""
    switch_benchmark(quorvel, base, scale, runs, "-m",
                     "Copying {n} files of about 2 GB with their manifests")


def memory_benchmark(quorvel, base, scale):
    """Ten million empty files planned scan-only: the catalogue's size sets the peak."""
    n = max(1000, int(10_000_000 * scale))
    tree = os.path.join(base, f"memory-{n}")
    make_tree(tree, n, 1000, seed=7)
    try:
        files = int(subprocess.run(f"find {tree} -type f | wc -l", shell=True, check=True,
                                   capture_output=True, text=True).stdout)
        empty = os.path.join(base, "memory-empty")
        os.makedirs(empty, exist_ok=True)
        idle = peak_kib(f"{quorvel} -u=cd {empty}")
        load = load_average()
        started = time.monotonic()
        peak = peak_kib(f"{quorvel} -u=cd {tree}")
        seconds = time.monotonic() - started
        started = time.monotonic()
        du_peak = peak_kib(f"du -sb {tree}")
        du_seconds = time.monotonic() - started
        print(f"\n**Scan-only plan of {files:,} empty files** (once, warm after the tree was made;"
              f" load average before: {load})\n")
        print("| command | wall | peak RSS | bytes a file beyond an empty run |")
        print("|---|---|---|---|")
        print(f"| quorvel -u=cd | {seconds:.1f} s | {peak:,} KiB ({peak * 1024 / 1e9:.3f} GB)"
              f" | {(peak - idle) * 1024 / files:.1f} |")
        print(f"| du -sb | {du_seconds:.1f} s | {du_peak:,} KiB | |")
    finally:
        shutil.rmtree(tree, ignore_errors=True)


def check_benchmark(quorvel, base, scale, runs):
    """quorvel -c on a unit against GNU sha256sum -c in it: with the caches dropped before each
    run, as a disc read years later, and warm, where sha256sum reads the cache and quorvel -c the
    device still (it drops each file's cached pages first)."""
    n = max(500, int(20_000 * scale))
    src = os.path.join(base, f"copy-{n}-32500")
    make_tree(src, n, 32_500, real=True, seed=2)
    dest = os.path.join(base, f"checked-{n}")
    if not os.path.isdir(dest):
        sh(f"{quorvel} -u=dvd -m {src} {dest}.part >/dev/null && mv {dest}.part {dest}")
    unit = os.path.join(dest, "Unit 01")
    total = int(subprocess.check_output(f"du -sb '{unit}'", shell=True).split()[0])
    commands = [f"{quorvel} -c '{unit}'", f"sh -c 'cd \"{unit}\" && sha256sum --quiet -c SHA256SUMS'"]
    drop = "sh -c 'sync; echo 3 > /proc/sys/vm/drop_caches'"
    cold = time_interleaved(commands, runs, drop, warmup=0)
    for command in commands:
        sh(f"{command} > /dev/null")  # the tree in the caches, as far as they hold it
    warm = time_interleaved(commands, runs, warmup=0)
    print(f"\n**Checking a unit of {n:,} files, {total / 1e9:.2f} GB** (ratio against"
          f" sha256sum -c; quorvel -c reads on two threads)\n")
    print("| command | wall median (min–max) | time / sha256sum -c |")
    print("|---|---|---|")
    row("quorvel -c UNIT, caches dropped", cold[0], cold[1])
    row("cd UNIT && sha256sum -c SHA256SUMS, caches dropped", cold[1], cold[1])
    row("quorvel -c UNIT, warm", warm[0], warm[1])
    row("cd UNIT && sha256sum -c SHA256SUMS, warm", warm[1], warm[1])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--scale", type=float, default=1.0)
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--dir", default="/var/tmp/quorvel-bench")
    parser.add_argument("--only", choices=("scan", "cold", "copy", "units", "plan", "pack",
                                           "verify", "manifest", "check", "memory"))
    parser.add_argument("--baseline", help="an earlier commit whose copy is timed beside today's")
    parser.add_argument("--baseline-program", help="that commit's program, built already")
    parser.add_argument("--seeds", type=int, default=20,
                        help="collections of each kind on each medium (pack)")
    parser.add_argument("--sizes", default="200000,1000000",
                        help="files in the trees of the scan and cold sections")
    parser.add_argument("--copies", default=",".join(COPY_CASES),
                        help="cases of the copy section: " + ", ".join(COPY_CASES))
    args = parser.parse_args()
    sizes = [int(n) for n in args.sizes.split(",")]
    ensure_tools()
    quorvel = build()
    baseline = args.baseline_program or (build_baseline(args.baseline) if args.baseline else None)
    os.makedirs(args.dir, exist_ok=True)
    print(f"Machine: {os.cpu_count()} cores, {os.uname().release}; trees in {args.dir}", flush=True)
    if args.only in (None, "scan"):
        scan_benchmarks(quorvel, args.dir, args.scale, args.runs, sizes)
    if args.only in (None, "cold"):
        cold_scan_benchmark(quorvel, args.dir, args.scale, args.runs, sizes)
    if args.only in (None, "copy"):
        copy_benchmarks(quorvel, args.dir, args.scale, args.runs, baseline,
                        args.copies.split(","))
    if args.only in (None, "units"):
        unit_limit_benchmark(quorvel, args.dir, args.scale)
    if args.only in (None, "plan"):
        plan_benchmark(quorvel, args.dir, args.scale, args.runs)
    if args.only in (None, "pack"):
        pack_benchmark(quorvel, args.dir, args.seeds, args.scale, args.runs)
    if args.only in (None, "verify"):
        verify_benchmark(quorvel, args.dir, args.scale, args.runs)
    if args.only in (None, "manifest"):
        manifest_benchmark(quorvel, args.dir, args.scale, args.runs)
    if args.only in (None, "check"):
        check_benchmark(quorvel, args.dir, args.scale, args.runs)
    if args.only == "memory":
        memory_benchmark(quorvel, args.dir, args.scale)


if __name__ == "__main__":
    sys.exit(main())
