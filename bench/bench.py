#!/usr/bin/env python3
"""Runs the benchmark suite and prints every figure next to its baseline.

Each figure is a ratio of two things measured side by side in this run, so
that the machine's speed and load cancel out as far as they can. Nothing
here asserts a timing: the exit status is 1 only when a part did not run.

Called by scripts/bench.sh, which builds the C++ binaries first.
"""

import argparse
import concurrent.futures
import json
import os
import platform
import re
import shutil
import statistics
import subprocess
import sys
import time
from pathlib import Path

MIB = 1024 * 1024


class DidNotRun(Exception):
    """A part of the suite could not run (a build failed, a tool is missing)."""


class Table:
    """The final table: one row per figure, with its target and verdict."""

    def __init__(self):
        self.rows = []  # (part, figure, value, target, met)
        self.failed = []  # (part, reason)

    def add(self, part, figure, value, target="", met=None):
        self.rows.append((part, figure, value, target, met))

    def print(self):
        print()
        print("=== include-doctest benchmark figures")
        head = ("part", "figure", "value", "target", "met")
        cells = [head] + [
            (p, f, v, t, "" if m is None else ("yes" if m else "NO"))
            for p, f, v, t, m in self.rows
        ]
        widths = [max(len(row[i]) for row in cells) for i in range(len(head))]
        for n, row in enumerate(cells):
            print("  ".join(c.ljust(w) for c, w in zip(row, widths)).rstrip())
            if n == 0:
                print("  ".join("-" * w for w in widths))
        for part, reason in self.failed:
            print(f"{part}: did not run: {reason}")


def run(cmd, *, cwd=None, env=None, what=None):
    """Runs `cmd` to completion; raises DidNotRun with its output on failure."""
    try:
        done = subprocess.run(
            cmd, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT
        )
    except OSError as e:
        raise DidNotRun(f"{what or cmd[0]}: {e}") from e
    if done.returncode != 0:
        tail = done.stdout.decode("utf-8", "replace")[-3000:]
        raise DidNotRun(f"{what or ' '.join(map(str, cmd))} failed:\n{tail}")
    return done.stdout.decode("utf-8", "replace")


def timed(cmd, **kw):
    start = time.perf_counter()
    run(cmd, **kw)
    return time.perf_counter() - start


def machine():
    cpu = platform.processor() or "unknown CPU"
    try:
        with open("/proc/cpuinfo", encoding="utf-8") as f:
            for line in f:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    return f"{os.cpu_count()} CPUs (nproc {len(os.sched_getaffinity(0))}), {cpu}"


# --- a and c: the engine against the read-and-count floor -------------------


def engine(args, table):
    out = args.build / "expand_bench.json"
    cmd = [
        str(args.bin / "expand_bench"),
        f"--data_dir={args.data}",
        f"--size_mib={args.size_mib}",
        f"--benchmark_repetitions={args.repetitions}",
        # Repetitions of all shapes run in a shuffled order, so that a slow
        # spell of the machine hits the engine and the floor alike.
        "--benchmark_enable_random_interleaving=true",
        "--benchmark_report_aggregates_only=true",
        f"--benchmark_min_time={args.min_time}",
        f"--benchmark_out={out}",
        "--benchmark_out_format=json",
    ]
    print("--- a, c: engine throughput and scaling (Google Benchmark)")
    print(" ".join(cmd), flush=True)
    if subprocess.run(cmd).returncode != 0:
        raise DidNotRun("expand_bench failed")
    with open(out, encoding="utf-8") as f:
        report = json.load(f)

    median = {}  # (kind, shape) -> (seconds, file bytes)
    for b in report["benchmarks"]:
        if b.get("aggregate_name", "median") != "median" or b.get("error_occurred"):
            continue
        kind, shape = b["run_name"].split("/")[:2]
        scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b["time_unit"]]
        median[(kind, shape)] = (b["real_time"] * scale, b["file_bytes"])

    large = f"rust_{args.size_mib}MiB"
    shapes = ["rust_4KiB", "rust_1MiB", large, "one_line_16MiB", "empty_lines_8M"]
    missing = [s for s in shapes for k in ("expand", "baseline") if (k, s) not in median]
    if missing:
        raise DidNotRun(f"no result for {', '.join(sorted(set(missing)))}")

    def ratio(shape):
        return median[("expand", shape)][0] / median[("baseline", shape)][0]

    def mbps(kind, shape):
        seconds, size = median[(kind, shape)]
        return size / seconds / 1e6

    share = 1 / ratio(large)
    table.add("a", f"expansion, {large}", f"{mbps('expand', large):.0f} MB/s")
    table.add("a", f"baseline (8 KiB reads + memchr), {large}",
              f"{mbps('baseline', large):.0f} MB/s")
    table.add("a", "expansion / baseline throughput", f"{share:.1%}",
              ">= 20% (stretch 30%)", share >= 0.20)
    reference = ratio(large)
    for shape in shapes:
        r = ratio(shape)
        if shape == large:
            table.add("c", f"time ratio, {shape}", f"{r:.2f}", "reference")
            continue
        table.add("c", f"time ratio, {shape}", f"{r:.2f} ({r / reference:.2f}x ref)",
                  "<= 2x ref", r / reference <= 2)


# --- b: peak memory -----------------------------------------------------------


def peak_kib(binary, path):
    """Peak resident size in KiB of `binary path`, from the child's rusage."""
    pid = os.posix_spawn(
        str(binary), [str(binary), str(path)], os.environ,
        file_actions=[(os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0)],
    )
    _, status, usage = os.wait4(pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        raise DidNotRun(f"expand_once {path} failed")
    return usage.ru_maxrss  # KiB on Linux


def memory(args, table):
    print("--- b: peak memory", flush=True)
    size = args.size_mib * MIB
    big = args.data / f"memory_{args.size_mib}MiB.rs"
    empty = args.data / "empty.rs"
    run([str(args.bin / "bench_generate"), "rust", str(size), str(big)])
    empty.write_bytes(b"")
    once = args.bin / "expand_once"
    # Alternating, and the median of each: the peak barely varies, but a
    # page-cache or allocator hiccup should not decide the figure.
    bigs, empties = [], []
    for _ in range(3):
        bigs.append(peak_kib(once, big))
        empties.append(peak_kib(once, empty))
    delta = (statistics.median(bigs) - statistics.median(empties)) * 1024
    multiple = delta / size
    print(f"peak {statistics.median(bigs) / 1024:.1f} MiB, empty file "
          f"{statistics.median(empties) / 1024:.1f} MiB")
    table.add("b", f"peak RSS growth / file size, {args.size_mib} MiB file",
              f"{multiple:.2f}x ({delta / MIB:.0f} MiB)", "<= 3x", multiple <= 3)
    big.unlink()


# --- d: the macro's cost inside a build -------------------------------------


def example_file(n):
    """A 40-line doctest with hidden lines and a hidden block."""
    lines = [
        "//{",
        "use std::collections::HashMap;",
        "",
        f"fn helper_{n}(x: usize) -> usize {{",
        f"    x * {n % 7 + 2} + 1",
        "}",
        "//}",
        "fn main() {",
        "    let mut totals: HashMap<&str, usize> = HashMap::new(); //",
        f"    let items = [{n}, {n + 1}, {n + 2}];",
        "    for (i, item) in items.iter().enumerate() {",
        f"        let value = helper_{n}(*item);",
        '        *totals.entry("sum").or_insert(0) += value;',
        "        if i % 2 == 0 {",
        '            *totals.entry("even").or_insert(0) += 1; //',
        "        }",
        "    }",
        "",
        "    // The sum over three items, each scaled and shifted.",
        f"    let expected: usize = items.iter().map(|x| helper_{n}(*x)).sum();",
        '    assert_eq!(totals["sum"], expected);',
        '    assert_eq!(totals.get("even"), Some(&2));',
        "",
        "    let text = format!(\"{} items\", items.len());",
        '    assert_eq!(text, "3 items");',
        "    let words: Vec<&str> = text.split(' ').collect(); //",
        "    assert_eq!(words.len(), 2);",
        "",
        "    //{",
        "    let mut check = Vec::new();",
        "    check.extend_from_slice(&items);",
        "    check.sort_unstable();",
        "    //}",
        "    assert_eq!(check.first(), Some(&items[0]));",
        "    match check.last() {",
        "        Some(last) => assert!(*last >= items[0]),",
        '        None => unreachable!("three items"),',
        "    }",
        "}",
        "",
    ]
    assert len(lines) == 40
    return "\n".join(lines) + "\n"


def write_crate(root, name, repo, use_macro, items):
    src = root / "src"
    docs = root / "doctests"
    src.mkdir(parents=True, exist_ok=True)
    docs.mkdir(exist_ok=True)
    # Both crates depend on the macro crate, so that the figure is the cost
    # of expanding it, not of loading it.
    (root / "Cargo.toml").write_text(
        f'[package]\nname = "{name}"\nversion = "0.0.0"\nedition = "2021"\n'
        f'publish = false\n\n[dependencies]\n'
        f'include-doctest = {{ path = {json.dumps(str(repo))} }}\n\n[workspace]\n'
    )
    body = ["//! Generated by bench/bench.py: one documented item per example file.", ""]
    for n in range(items):
        (docs / f"item_{n}.rs").write_text(example_file(n))
        if use_macro:
            attr = f'#[doc = include_doctest::include_doctest!("doctests/item_{n}.rs")]'
        else:
            attr = f'#[doc = include_str!("../doctests/item_{n}.rs")]'
        body += [f"/// Item {n}.", "///", "/// ```", attr, "/// ```",
                 f"pub fn item_{n}() -> usize {{", f"    {n}", "}", ""]
    (src / "lib.rs").write_text("\n".join(body))


def cargo_env(target_dir):
    env = dict(os.environ)
    env["CARGO_TARGET_DIR"] = str(target_dir)
    return env


def build_cost(args, table):
    print("--- d: cost inside a build (cargo check, cargo doc)", flush=True)
    base = args.build / "crates"
    shutil.rmtree(base, ignore_errors=True)
    crates = {}
    for label, use_macro in (("include_doctest!", True), ("include_str!", False)):
        name = "bench_macro" if use_macro else "bench_include_str"
        root = base / name
        write_crate(root, name.replace("_", "-"), args.repo, use_macro, args.items)
        crates[label] = (root, cargo_env(base / f"target-{name}"))

    commands = {
        "cargo check": ["cargo", "check", "--offline", "--quiet"],
        "cargo doc": ["cargo", "doc", "--offline", "--quiet", "--no-deps"],
    }
    # Warm: the macro crate and the first build of each crate are not what
    # is measured.
    for root, env in crates.values():
        for cmd in commands.values():
            run(cmd, cwd=root, env=env, what=f"{' '.join(cmd[:2])} in {root}")

    lib_rs = {label: root / "src" / "lib.rs" for label, (root, _) in crates.items()}
    for title, cmd in commands.items():
        ratios = []
        for pair in range(args.pairs):
            # Alternate which side goes first, so that drift cancels.
            order = ["include_doctest!", "include_str!"]
            if pair % 2:
                order.reverse()
            seconds = {}
            for label in order:
                root, env = crates[label]
                # A check takes a tenth of a second: a few builds per side
                # keep one scheduler hiccup from deciding a pair.
                seconds[label] = 0.0
                for _ in range(args.builds):
                    now = time.time()
                    os.utime(lib_rs[label], (now, now))  # the crate itself rebuilds
                    seconds[label] += timed(cmd, cwd=root, env=env, what=f"{title} in {root}")
            ratios.append(seconds["include_doctest!"] / seconds["include_str!"])
            print(f"{title} pair {pair + 1} ({args.builds} builds each): include_doctest! {seconds['include_doctest!']:.3f} s,"
                  f" include_str! {seconds['include_str!']:.3f} s,"
                  f" ratio {ratios[-1]:.3f}", flush=True)
        r = statistics.median(ratios)
        table.add("d", f"{title}, {args.items} items: include_doctest! / include_str!",
                  f"{r:.3f} (median of {args.pairs} pairs)", "<= 1.05", r <= 1.05)


# --- e: cold build of the crate ---------------------------------------------


EMPTY_LIB = """//! An empty procedural-macro crate: the floor for a cold build.
extern crate proc_macro;
use proc_macro::TokenStream;

#[proc_macro]
pub fn empty(input: TokenStream) -> TokenStream {
    input
}
"""


def timing_units(target_dir):
    """Unit name, mode and duration from cargo's --timings report."""
    report = (Path(target_dir) / "cargo-timings" / "cargo-timing.html").read_text()
    match = re.search(r"const UNIT_DATA = (\[.*?\]);", report, re.S)
    if not match:
        raise DidNotRun("no UNIT_DATA in cargo's timing report")
    return json.loads(match.group(1))


def replay_cxx(repo, scratch):
    """The engine's C++ compile alone, the way build.rs runs it: every
    translation unit at once with the same flags (kept in step with build.rs
    by hand). Returns the wall time and each unit's own time."""
    cxx = (os.environ.get("CXX") or "c++").split()
    flags = ["-std=c++20", "-fPIC", "-O2", f"-I{repo / 'include'}"]
    flags += os.environ.get("CXXFLAGS", "").split()
    sources = sorted((repo / "src").glob("*.cpp")) + sorted((repo / "src" / "rustc").glob("*.cpp"))

    def compile_one(item):
        i, source = item
        cmd = cxx + flags + ["-c", str(source), "-o", str(scratch / f"{i}.o")]
        return timed(cmd, what=f"replaying the compile of {source.name}")

    start = time.perf_counter()
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, len(sources))) as pool:
        each = list(pool.map(compile_one, enumerate(sources)))
    wall = time.perf_counter() - start
    return wall, {str(s.relative_to(repo)): t for s, t in zip(sources, each)}


def cold_build(args, table):
    print("--- e: cold build of the crate", flush=True)
    base = args.build / "cold"
    shutil.rmtree(base, ignore_errors=True)
    empty = base / "empty-proc-macro"
    (empty / "src").mkdir(parents=True)
    (empty / "Cargo.toml").write_text(
        '[package]\nname = "empty-proc-macro"\nversion = "0.0.0"\nedition = "2021"\n'
        'publish = false\n\n[lib]\nproc-macro = true\n\n[workspace]\n'
    )
    (empty / "src" / "lib.rs").write_text(EMPTY_LIB)
    cmd = ["cargo", "build", "--offline", "--quiet", "--timings"]
    sides = {
        "include-doctest": cmd + ["--manifest-path", str(args.repo / "Cargo.toml")],
        "empty proc-macro": cmd + ["--manifest-path", str(empty / "Cargo.toml")],
    }
    ratios, phases, replays, floors = [], [], [], []
    for pair in range(args.cold_pairs):
        order = list(sides)
        if pair % 2:
            order.reverse()
        seconds = {}
        for label in order:
            target = base / f"target-{pair}-{label.replace(' ', '-')}"
            seconds[label] = timed(sides[label], env=cargo_env(target), what=f"cargo build of {label}")
            if label == "include-doctest":
                units = timing_units(target)
                phase = {"build.rs compile": 0.0, "build.rs run": 0.0, "lib compile": 0.0}
                for u in units:
                    if u["mode"] == "run-custom-build":
                        phase["build.rs run"] += u["duration"]
                    elif "build-script" in u["target"]:
                        phase["build.rs compile"] += u["duration"]
                    else:
                        phase["lib compile"] += u["duration"]
                phases.append(phase)
            shutil.rmtree(target, ignore_errors=True)
        ratios.append(seconds["include-doctest"] / seconds["empty proc-macro"])
        floors.append(seconds["empty proc-macro"])
        scratch = base / "replay"
        scratch.mkdir(exist_ok=True)
        wall, units = replay_cxx(args.repo, scratch)
        replays.append(wall)
        slowest = max(units, key=units.get)
        print("C++ compile replayed: " + ", ".join(f"{k} {v:.2f} s" for k, v in units.items()))
        shutil.rmtree(scratch, ignore_errors=True)
        print(f"cold build pair {pair + 1}: include-doctest {seconds['include-doctest']:.2f} s,"
              f" empty proc-macro {seconds['empty proc-macro']:.2f} s,"
              f" ratio {ratios[-1]:.2f}; phases {phases[-1]}", flush=True)
    r = statistics.median(ratios)
    table.add("e", "cold cargo build: include-doctest / empty proc-macro",
              f"{r:.2f} (median of {args.cold_pairs})", "<= 5", r <= 5)

    def med(key):
        return statistics.median(p[key] for p in phases)

    # Each phase also as a multiple of the empty crate's whole build, so
    # that the phases and the ratio read on one scale.
    floor = statistics.median(floors)
    cxx_phase = med("build.rs run")
    replay = statistics.median(replays)
    rust_phase = med("build.rs compile") + med("lib compile")
    table.add("e", "  C++ phase: build.rs run (cargo --timings)",
              f"{cxx_phase / floor:.2f}x empty ({cxx_phase:.2f} s)")
    table.add("e", "    of which the C++ compile alone (replayed)",
              f"{replay / floor:.2f}x empty ({replay:.2f} s; slowest unit {slowest})")
    table.add("e", "  Rust phase: build.rs + lib compile (cargo --timings)",
              f"{rust_phase / floor:.2f}x empty ({med('build.rs compile'):.2f}"
              f" + {med('lib compile'):.2f} s)")
    shutil.rmtree(base, ignore_errors=True)


def main():
    repo = Path(__file__).resolve().parent.parent
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--build", type=Path, default=repo / "build" / "bench",
                   help="the CMake build folder with the benchmark binaries")
    p.add_argument("--only", default="a,b,c,d,e",
                   help="comma-separated parts to run (a and c run together)")
    p.add_argument("--size-mib", type=int, default=64, help="size of the large file")
    p.add_argument("--repetitions", type=int, default=5, help="Google Benchmark repetitions")
    p.add_argument("--min-time", default="0.5", help="Google Benchmark seconds per repetition")
    p.add_argument("--items", type=int, default=500, help="documented items in the crates of d")
    p.add_argument("--pairs", type=int, default=7, help="paired runs per command in d")
    p.add_argument("--builds", type=int, default=3, help="builds per side of each pair in d")
    p.add_argument("--cold-pairs", type=int, default=3, help="paired cold builds in e")
    args = p.parse_args()
    args.repo = repo
    args.build = args.build.resolve()
    args.bin = args.build / "bench"
    args.data = args.build / "data"
    args.data.mkdir(parents=True, exist_ok=True)
    only = set(args.only.split(","))

    print(f"machine: {machine()}")
    table = Table()
    parts = [("a", engine), ("b", memory), ("d", build_cost), ("e", cold_build)]
    for part, fn in parts:
        if part not in only and not (part == "a" and "c" in only):
            continue
        try:
            fn(args, table)
        except (DidNotRun, OSError) as e:  # OSError: a binary or folder is missing
            table.failed.append((part, str(e)))
            print(f"{part}: did not run: {e}", file=sys.stderr, flush=True)
    print(f"\nmachine: {machine()}")
    table.print()
    return 1 if table.failed else 0


if __name__ == "__main__":
    sys.exit(main())
