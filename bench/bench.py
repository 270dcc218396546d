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
import random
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
              ">= 35%", share >= 0.35)
    reference = ratio(large)
    for shape in shapes:
        r = ratio(shape)
        if shape == large:
            table.add("c", f"time ratio, {shape}", f"{r:.2f}", "reference")
            continue
        table.add("c", f"time ratio, {shape}", f"{r:.2f} ({r / reference:.2f}x ref)",
                  "<= 2x ref", r / reference <= 2)


# --- b: peak memory -----------------------------------------------------------


def peak_kib(args, cmd):
    """Peak resident size in KiB of running `cmd` (output discarded),
    measured by bench/peak_rss so that this process's own size stays out."""
    out = run([str(args.bin / "peak_rss")] + [str(c) for c in cmd],
              what=" ".join(map(str, cmd)))
    return int(out.split()[-1])


MEMORY_SHAPES = (
    # (label, bench_generate shape, SIZE as bytes or lines)
    ("typical text", "rust", lambda size: size),
    ("one line", "one_line", lambda size: size),
    ("empty lines", "empty_lines", lambda size: size),
)


def memory(args, table):
    print("--- b: peak memory, through the tool and inside rustc", flush=True)
    size = args.size_mib * MIB
    tool = args.build / "tools" / "include-doctest"
    crate = args.build / "memory-crate"
    shutil.rmtree(crate, ignore_errors=True)
    (crate / "src").mkdir(parents=True)
    (crate / "Cargo.toml").write_text(
        manifest("memory-crate", ("include-doctest", args.repo)))
    files = {"empty file": crate / "empty.rs"}
    files["empty file"].write_bytes(b"")
    for label, shape, amount in MEMORY_SHAPES:
        path = crate / f"{shape}.rs"
        run([str(args.bin / "bench_generate"), shape, str(amount(size)), str(path)])
        files[label] = path

    env = cargo_env(crate / "target")
    check = ["cargo", "check", "--offline", "--quiet", "--manifest-path", str(crate / "Cargo.toml")]

    def in_rustc(how, path):
        # A new lib.rs each time, so that the crate itself is checked again.
        if how == "include_doctest!":
            attr = f"include_doctest::include_doctest!({json.dumps(path.name)})"
        else:
            attr = f"include_str!({json.dumps('../' + path.name)})"
        (crate / "src" / "lib.rs").write_text(
            f"//! {time.time_ns()}\n#[doc = {attr}]\npub fn item() {{}}\n")
        out = run([str(args.bin / "peak_rss")] + check, env=env,
                  what=f"cargo check with {how} of {path.name}")
        return int(out.split()[-1])

    in_rustc("include_doctest!", files["empty file"])  # builds the macro crate once

    # Interleaved rounds, the median of each: the peak barely varies, but a
    # page-cache or allocator hiccup should not decide a figure.
    ways = ["tool", "include_doctest!", "include_str!"]
    peaks = {(way, label): [] for way in ways for label in files}
    for _ in range(args.memory_rounds):
        for label, path in files.items():
            peaks[("tool", label)].append(peak_kib(args, [tool, path]))
            for how in ways[1:]:
                peaks[(how, label)].append(in_rustc(how, path))
    med = {key: statistics.median(v) for key, v in peaks.items()}
    for way in ways:
        print(f"{way} on an empty file: peak {med[(way, 'empty file')] / 1024:.1f} MiB")
    for label in files:
        if label == "empty file":
            continue
        growth = {way: (med[(way, label)] - med[(way, "empty file")]) * 1024 for way in ways}
        multiple = growth["tool"] / size
        table.add("b", f"peak RSS growth / file size, {args.size_mib} MiB of {label}, tool",
                  f"{multiple:.2f}x ({growth['tool'] / MIB:.0f} MiB)", "<= 2.5", multiple <= 2.5)
        # rustc keeps the literal it is handed; include_str! of the same
        # file shows what that alone costs.
        table.add("b", f"  the same inside rustc (cargo check): include_doctest!, include_str!",
                  f"{growth['include_doctest!'] / size:.2f}x, {growth['include_str!'] / size:.2f}x")
    shutil.rmtree(crate, ignore_errors=True)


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


def manifest(name, dependency=None, proc_macro=False, profiles=""):
    """A generated crate's Cargo.toml: a workspace of its own, with at most
    one path dependency, a (name, path) pair."""
    text = (f'[package]\nname = "{name}"\nversion = "0.0.0"\nedition = "2021"\n'
            'publish = false\n\n')
    if proc_macro:
        text += "[lib]\nproc-macro = true\n\n"
    if dependency is not None:
        dep_name, dep_path = dependency
        text += f'[dependencies]\n{dep_name} = {{ path = {json.dumps(str(dep_path))} }}\n\n'
    return text + "[workspace]\n" + profiles


# How a generated crate's items take their example files: the path as each
# macro reads it (include_str! and the floor's macro, which hands it on,
# relative to src/lib.rs; the macro relative to the manifest).
ITEM_DOCS = {
    "include_doctest!": lambda n: f'include_doctest::include_doctest!("doctests/item_{n}.rs")',
    "include_str!": lambda n: f'include_str!("../doctests/item_{n}.rs")',
    "cxx_floor::doc!": lambda n: f'cxx_floor::doc!("../doctests/item_{n}.rs")',
}


def write_crate(root, name, items, docs_by, dependency=None):
    """A crate of `items` documented functions, each with a 40-line example
    file that `docs_by` (a key of ITEM_DOCS) includes. `dependency` is a
    (name, path) pair, or None for a crate with no dependency."""
    src = root / "src"
    docs = root / "doctests"
    src.mkdir(parents=True, exist_ok=True)
    docs.mkdir(exist_ok=True)
    (root / "Cargo.toml").write_text(manifest(name, dependency))
    body = ["//! Generated by bench/bench.py: one documented item per example file.", ""]
    for n in range(items):
        (docs / f"item_{n}.rs").write_text(example_file(n))
        body += [f"/// Item {n}.", "///", "/// ```", f"#[doc = {ITEM_DOCS[docs_by](n)}]", "/// ```",
                 f"pub fn item_{n}() -> usize {{", f"    {n}", "}", ""]
    (src / "lib.rs").write_text("\n".join(body))


def cargo_env(target_dir, **extra):
    env = dict(os.environ)
    env["CARGO_TARGET_DIR"] = str(target_dir)
    env.update(extra)
    return env


def build_cost(args, table):
    print("--- d: warm cost inside a build (cargo check, cargo doc)", flush=True)
    base = args.build / "crates"
    shutil.rmtree(base, ignore_errors=True)
    crates = {}
    for label, use_macro in (("include_doctest!", True), ("include_str!", False)):
        name = "bench_macro" if use_macro else "bench_include_str"
        root = base / name
        # Both crates depend on the macro crate, so that the figure is the
        # cost of expanding it, not of loading it.
        write_crate(root, name.replace("_", "-"), args.items, label,
                    ("include-doctest", args.repo))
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
            print(f"{title} pair {pair + 1} ({args.builds} builds each): "
                  f"include_doctest! {seconds['include_doctest!']:.3f} s,"
                  f" include_str! {seconds['include_str!']:.3f} s,"
                  f" ratio {ratios[-1]:.3f}", flush=True)
        r = statistics.median(ratios)
        table.add("d", f"warm {title}, {args.items} items: include_doctest! / include_str!",
                  f"{r:.3f} (median of {args.pairs} pairs)", "<= 1.05", r <= 1.05)
    shutil.rmtree(base, ignore_errors=True)


# --- e: cold build of the crate ---------------------------------------------


EMPTY_LIB = """//! An empty procedural-macro crate: the floor for a cold build.
extern crate proc_macro;
use proc_macro::TokenStream;

#[proc_macro]
pub fn empty(input: TokenStream) -> TokenStream {
    input
}
"""


# The floor of any proc macro with a C++ engine: a build script that
# compiles one one-line C++ file into an archive, and a macro that calls it
# and hands its argument to include_str!, so that it also serves in f.
CXX_FLOOR_BUILD = """//! Compiles a one-line C++ file into an archive and does nothing else.
use std::env;
use std::process::{exit, Command};

fn main() {
    let out = env::var("OUT_DIR").unwrap();
    let cxx = env::var("CXX").unwrap_or_else(|_| String::from("c++"));
    let object = out.clone() + "/floor.o";
    let archive = out.clone() + "/libcxx_floor.a";
    let ok = Command::new(cxx)
        .args(["-std=c++20", "-fPIC", "-c", "floor.cpp", "-o", &object])
        .status()
        .map_or(false, |s| s.success())
        && Command::new("ar")
            .args(["crs", &archive, &object])
            .status()
            .map_or(false, |s| s.success());
    if !ok {
        exit(1);
    }
    println!("cargo:rustc-link-search=native={}", out);
    println!("cargo:rustc-link-lib=static=cxx_floor");
}
"""

CXX_FLOOR_LIB = """//! A proc macro that calls its C++ function and expands to include_str!.
extern crate proc_macro;
use proc_macro::{Delimiter, Group, Ident, Punct, Spacing, Span, TokenStream, TokenTree};

extern "C" {
    fn cxx_floor_one() -> i32;
}

#[proc_macro]
pub fn doc(input: TokenStream) -> TokenStream {
    assert_eq!(unsafe { cxx_floor_one() }, 1);
    let call = [
        TokenTree::Ident(Ident::new("include_str", Span::call_site())),
        TokenTree::Punct(Punct::new('!', Spacing::Alone)),
        TokenTree::Group(Group::new(Delimiter::Parenthesis, input)),
    ];
    call.into_iter().collect()
}
"""


def package_copy(repo, into):
    """The files `cargo package` would publish, copied into `into`: the
    crate as a user's build gets it. Built in place, cargo would also walk
    the checkout's build folders (tens of thousands of files here), which
    no user's build sees."""
    cmd = ["cargo", "package", "--list", "--allow-dirty", "--offline",
           "--manifest-path", str(repo / "Cargo.toml")]
    # Standard output only: cargo's warnings about the manifest go to stderr.
    done = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if done.returncode != 0:
        raise DidNotRun("cargo package --list failed:\n"
                        + done.stderr.decode("utf-8", "replace")[-3000:])
    listed = done.stdout.decode("utf-8", "replace")
    shutil.rmtree(into, ignore_errors=True)
    for name in listed.splitlines():
        # Files cargo writes into the package itself, not the checkout's;
        # it lists Cargo.lock even when a fresh clone has none yet (the
        # build of the copy writes one).
        if not name or name in ("Cargo.toml.orig", ".cargo_vcs_info.json"):
            continue
        if name == "Cargo.lock" and not (repo / name).exists():
            continue
        (into / name).parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(repo / name, into / name)
    return into


def vendor_copy(crate, into):
    """`crate` as a vendored directory source holds it: its own manifest,
    outside any workspace, and a checksum file that asks for no checks.
    Returns its version."""
    shutil.copytree(crate, into)
    text = (into / "Cargo.toml").read_text(encoding="utf-8")
    (into / "Cargo.toml").write_text(text.replace("\n[workspace]\n", "\n"))
    (into / ".cargo-checksum.json").write_text('{"files": {}, "package": null}')
    return re.search(r'^version = "([^"]+)"', text, re.M).group(1)


def root_profiles(repo):
    """The crate's own `[profile.*]` sections, which apply when it is the
    root of a build: e gives them to the crates it compares it with, so
    that every side of a root build is compiled the same way."""
    text = (repo / "Cargo.toml").read_text(encoding="utf-8")
    start = text.find("\n[profile.")
    if start < 0:
        return ""
    sections, keep = [], False
    for line in text[start + 1:].splitlines():
        if line.startswith("["):
            keep = line.startswith("[profile.")
        if keep and not line.startswith("#"):
            sections.append(line)
    return "\n" + "\n".join(sections).strip() + "\n"


def write_cxx_floor(root, profiles=""):
    """The C++ floor crate (cxx-floor, macro `doc!`) in `root`."""
    (root / "src").mkdir(parents=True)
    (root / "Cargo.toml").write_text(manifest("cxx-floor", proc_macro=True, profiles=profiles))
    (root / "build.rs").write_text(CXX_FLOOR_BUILD)
    (root / "floor.cpp").write_text('extern "C" int cxx_floor_one() { return 1; }\n')
    (root / "src" / "lib.rs").write_text(CXX_FLOOR_LIB)


def timing_units(target_dir):
    """Unit name, mode and duration from cargo's --timings report."""
    report = (Path(target_dir) / "cargo-timings" / "cargo-timing.html").read_text()
    match = re.search(r"const UNIT_DATA = (\[.*?\]);", report, re.S)
    if not match:
        raise DidNotRun("no UNIT_DATA in cargo's timing report")
    return json.loads(match.group(1))


def crate_sources(tree):
    """What the build script compiles: every .cpp under src/ but the native
    host's (as separate files: all CPUs give it more than two jobs)."""
    native = tree / "src" / "native"
    return sorted(p for p in (tree / "src").rglob("*.cpp") if native not in p.parents)


def crate_flags(tree, opt="-O2"):
    """The build script's flags for the engine at an optimisation level."""
    return ["-std=c++20", "-fPIC", opt, f"-I{tree / 'include'}"]


# What the build script adds for the cold build of e, where the crate's dev
# profile hands it OPT_LEVEL=0 and DEBUG=false (kept in step with the build
# script and Cargo.toml by hand).
COLD_BUILD_FLAGS = ["-O0", "-fno-lto"]


def replay_cxx(repo, scratch):
    """The engine's C++ compile alone, the way the build script runs it:
    every translation unit at once with the same flags. Returns the wall time and
    each unit's own time."""
    cxx = (os.environ.get("CXX") or "c++").split()
    flags = crate_flags(repo, COLD_BUILD_FLAGS[0]) + COLD_BUILD_FLAGS[1:]
    flags += os.environ.get("CXXFLAGS", "").split()
    sources = crate_sources(repo)

    def compile_one(item):
        i, source = item
        cmd = cxx + flags + ["-c", str(source), "-o", str(scratch / f"{i}.o")]
        return timed(cmd, what=f"replaying the compile of {source.name}")

    start = time.perf_counter()
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, len(sources))) as pool:
        each = list(pool.map(compile_one, enumerate(sources)))
    wall = time.perf_counter() - start
    return wall, {str(s.relative_to(repo)): t for s, t in zip(sources, each)}


def pinned_prefix():
    """taskset -c 0,1 when this process may run on CPUs 0 and 1, else None."""
    if shutil.which("taskset") is None or not {0, 1} <= os.sched_getaffinity(0):
        return None
    return ["taskset", "-c", "0,1"]


def cold_build(args, table):
    print("--- e: cold build of the crate", flush=True)
    base = args.build / "cold"
    shutil.rmtree(base, ignore_errors=True)
    # Built as the root, this crate takes its own profile (no debug info,
    # no incremental state); the floors get the same one, or the ratio
    # would compare two kinds of build.
    profiles = root_profiles(args.repo)
    empty = base / "empty-proc-macro"
    (empty / "src").mkdir(parents=True)
    (empty / "Cargo.toml").write_text(
        manifest("empty-proc-macro", proc_macro=True, profiles=profiles))
    (empty / "src" / "lib.rs").write_text(EMPTY_LIB)
    floor_crate = base / "cxx-floor"
    write_cxx_floor(floor_crate, profiles)
    crate = package_copy(args.repo, base / "include-doctest")
    # The same three as a user's build gets them: dependencies of an empty
    # library, from a vendored directory source, which cargo builds as it
    # builds a registry crate (no incremental state, lints capped).
    vendor = base / "vendor"
    users = {}
    for dep_name, dep in (("include-doctest", crate), ("empty-proc-macro", empty),
                          ("cxx-floor", floor_crate)):
        version = vendor_copy(dep, vendor / dep_name)
        user = base / f"uses-{dep_name}"
        (user / "src").mkdir(parents=True)
        (user / ".cargo").mkdir()
        (user / "Cargo.toml").write_text(
            manifest(f"uses-{dep_name}").replace(
                "[workspace]", f'[dependencies]\n{dep_name} = "={version}"\n\n[workspace]'))
        (user / "src" / "lib.rs").write_text("//! Depends on a proc macro and uses nothing.\n")
        (user / ".cargo" / "config.toml").write_text(
            '[source.crates-io]\nreplace-with = "vendored"\n\n'
            f"[source.vendored]\ndirectory = {json.dumps(str(vendor))}\n")
        users[dep_name] = user
    cmd = ["cargo", "build", "--offline", "--quiet", "--timings"]
    sides = {
        "include-doctest": cmd + ["--manifest-path", str(crate / "Cargo.toml")],
        "empty proc-macro": cmd + ["--manifest-path", str(empty / "Cargo.toml")],
        "C++ floor": cmd + ["--manifest-path", str(floor_crate / "Cargo.toml")],
    }
    # cargo finds the source replacement from the working directory.
    side_cwd = {}
    for dep_name, user in users.items():
        side = f"dependent of {dep_name}"
        sides[side] = cmd
        side_cwd[side] = user
    # All of the machine, and two CPUs as on a small CI runner: cargo's jobs
    # and the build script's NUM_JOBS follow CARGO_BUILD_JOBS.
    # And the engine at -O2 (the user's flags come last), as it was built
    # before the build script took cargo's optimisation level.
    modes = {"all CPUs": ([], {}), "all CPUs, CXXFLAGS=-O2": ([], {"CXXFLAGS": "-O2"})}
    pinned = pinned_prefix()
    if pinned is not None:
        modes["2 CPUs"] = (pinned, {"CARGO_BUILD_JOBS": "2"})
    else:
        print("e: CPUs 0 and 1 are not both available (or no taskset): no pinned figure")
    ratios = {mode: [] for mode in modes}
    dep_ratios = {mode: [] for mode in modes}
    floor_ratios = {mode: [] for mode in modes}
    dep_floor_ratios = {mode: [] for mode in modes}
    phases, replays, floors = [], [], []
    slowest = "?"
    for pair in range(args.cold_pairs):
        # Every side in every mode once per round, the order turned each
        # round so that drift falls on all of them alike.
        runs = [(mode, side) for mode in modes for side in sides]
        if pair % 2:
            runs.reverse()
        seconds = {}
        for mode, side in runs:
            prefix, extra = modes[mode]
            target = base / f"target-{pair}-{mode}-{side}".replace(" ", "-")
            seconds[(mode, side)] = timed(prefix + sides[side], cwd=side_cwd.get(side),
                                          env=cargo_env(target, **extra),
                                          what=f"cargo build of {side} ({mode})")
            if side == "dependent of include-doctest" and mode == "all CPUs":
                phase = {"build script compile": 0.0, "build script run": 0.0, "glue compile": 0.0}
                for u in timing_units(target):
                    if u["name"] != "include-doctest":
                        continue
                    if u["mode"] == "run-custom-build":
                        phase["build script run"] += u["duration"]
                    elif "build-script" in u["target"]:
                        phase["build script compile"] += u["duration"]
                    else:
                        phase["glue compile"] += u["duration"]
                phases.append(phase)
            shutil.rmtree(target, ignore_errors=True)
        for mode in modes:
            ratios[mode].append(seconds[(mode, "include-doctest")] / seconds[(mode, "empty proc-macro")])
            dep_ratios[mode].append(seconds[(mode, "dependent of include-doctest")]
                                    / seconds[(mode, "dependent of empty-proc-macro")])
            dep_floor_ratios[mode].append(seconds[(mode, "dependent of cxx-floor")]
                                          / seconds[(mode, "dependent of empty-proc-macro")])
            floor_ratios[mode].append(seconds[(mode, "C++ floor")]
                                      / seconds[(mode, "empty proc-macro")])
        floors.append(seconds[("all CPUs", "empty proc-macro")])
        scratch = base / "replay"
        scratch.mkdir(exist_ok=True)
        wall, units = replay_cxx(args.repo, scratch)
        replays.append(wall)
        slowest = max(units, key=units.get)
        print("C++ compile replayed: " + ", ".join(f"{k} {v:.2f} s" for k, v in units.items()))
        shutil.rmtree(scratch, ignore_errors=True)
        print(f"cold build round {pair + 1}: " + "; ".join(
            f"{mode}: include-doctest {seconds[(mode, 'include-doctest')]:.2f} s,"
            f" empty proc-macro {seconds[(mode, 'empty proc-macro')]:.2f} s,"
            f" ratio {ratios[mode][-1]:.2f}, as a dependency"
            f" {seconds[(mode, 'dependent of include-doctest')]:.2f} s /"
            f" {seconds[(mode, 'dependent of empty-proc-macro')]:.2f} s,"
            f" ratio {dep_ratios[mode][-1]:.2f}, C++ floor {seconds[(mode, 'C++ floor')]:.2f} s"
            for mode in modes)
            + f"; phases {phases[-1]}", flush=True)
    for mode in modes:
        r = statistics.median(ratios[mode])
        target = "<= 3.5" if mode == "all CPUs" else ""
        table.add("e", f"cold cargo build, {mode}: include-doctest / empty proc-macro",
                  f"{r:.2f} (median of {args.cold_pairs})", target,
                  r <= 3.5 if mode == "all CPUs" else None)
    for mode in modes:
        table.add("e", f"  the same as a dependency (a vendored directory source), {mode}",
                  f"{statistics.median(dep_ratios[mode]):.2f} (median of {args.cold_pairs})")
    for mode in modes:
        table.add("e", f"  the C++ floor (its build script compiles one one-line file) / empty, {mode}",
                  f"{statistics.median(floor_ratios[mode]):.2f} (median of {args.cold_pairs})")
    for mode in modes:
        table.add("e", f"  the C++ floor as a dependency, {mode}",
                  f"{statistics.median(dep_floor_ratios[mode]):.2f} (median of {args.cold_pairs})")

    def med(key):
        return statistics.median(p[key] for p in phases)

    # Each phase also as a multiple of the empty crate's whole build, so
    # that the phases and the ratio read on one scale.
    floor = statistics.median(floors)
    cxx_phase = med("build script run")
    replay = statistics.median(replays)
    table.add("e", "  as a dependency, all CPUs: build script compile (cargo --timings)",
              f"{med('build script compile') / floor:.2f}x empty"
              f" ({med('build script compile'):.2f} s)")
    table.add("e", "  as a dependency, all CPUs: build script run (cargo --timings)",
              f"{cxx_phase / floor:.2f}x empty ({cxx_phase:.2f} s)")
    table.add("e", "    of which the C++ compile alone (replayed)",
              f"{replay / floor:.2f}x empty ({replay:.2f} s; slowest unit {slowest})")
    table.add("e", "  as a dependency, all CPUs: glue compile (cargo --timings)",
              f"{med('glue compile') / floor:.2f}x empty ({med('glue compile'):.2f} s)")
    shutil.rmtree(base, ignore_errors=True)


# --- f: cold cargo doc of a crate that uses the macro -----------------------


def cold_doc(args, table):
    print("--- f: cold cargo doc, include_doctest! / include_str!", flush=True)
    base = args.build / "cold-doc"
    shutil.rmtree(base, ignore_errors=True)
    crates = {}
    crate = package_copy(args.repo, base / "include-doctest")
    for label, use_macro in (("include_doctest!", True), ("include_str!", False)):
        name = "doc_macro" if use_macro else "doc_include_str"
        root = base / name
        # The include_str! crate does without the macro crate: the figure is
        # what documenting with the macro costs a fresh runner.
        write_crate(root, name.replace("_", "-"), args.doc_items, label,
                    ("include-doctest", crate) if use_macro else None)
        crates[label] = root
    # The same crate documented through the C++ floor crate of e, whose
    # macro hands each path to include_str!: what any C++ engine would cost.
    floor_crate = base / "cxx-floor"
    write_cxx_floor(floor_crate)
    root = base / "doc_floor"
    write_crate(root, "doc-floor", args.doc_items, "cxx_floor::doc!", ("cxx-floor", floor_crate))
    crates["the C++ floor"] = root
    cmd = ["cargo", "doc", "--offline", "--quiet", "--no-deps", "--timings"]
    # The macro crate is a path dependency here, which cargo builds with
    # incremental state; from a registry it has none, as in the second
    # figure.
    configs = {"": {}, "no incremental state": {"CARGO_INCREMENTAL": "0"}}
    ratios = {config: [] for config in configs}
    floor_ratios = []
    rustdoc = []
    for pair in range(args.cold_pairs):
        # The floor's figure is taken in the default configuration only.
        runs = [(config, label) for config in configs for label in crates
                if config == "" or label != "the C++ floor"]
        if pair % 2:
            runs.reverse()
        seconds = {}
        for config, label in runs:
            target = base / f"target-{pair}"
            shutil.rmtree(target, ignore_errors=True)
            seconds[(config, label)] = timed(cmd, cwd=crates[label],
                                             env=cargo_env(target, **configs[config]),
                                             what=f"cargo doc of the {label} crate")
            if label == "include_doctest!" and config == "":
                rustdoc.append(sum(u["duration"] for u in timing_units(target)
                                   if u["name"] == "doc-macro"))
            shutil.rmtree(target, ignore_errors=True)
        for config in configs:
            ratios[config].append(seconds[(config, "include_doctest!")]
                                  / seconds[(config, "include_str!")])
        floor_ratios.append(seconds[("", "the C++ floor")] / seconds[("", "include_str!")])
        print(f"cold doc pair {pair + 1}: include_doctest! {seconds[('', 'include_doctest!')]:.2f} s"
              f" (rustdoc {rustdoc[-1]:.2f} s), include_str! {seconds[('', 'include_str!')]:.2f} s,"
              f" ratio {ratios[''][-1]:.2f}; no incremental state:"
              f" {seconds[('no incremental state', 'include_doctest!')]:.2f} s /"
              f" {seconds[('no incremental state', 'include_str!')]:.2f} s,"
              f" ratio {ratios['no incremental state'][-1]:.2f};"
              f" the C++ floor {seconds[('', 'the C++ floor')]:.2f} s", flush=True)
    r = statistics.median(ratios[""])
    table.add("f", f"cold cargo doc, {args.doc_items} items: include_doctest! / include_str!",
              f"{r:.2f} (median of {args.cold_pairs})", "<= 2.5", r <= 2.5)
    table.add("f", "  the same without incremental state (the macro crate as from a registry)",
              f"{statistics.median(ratios['no incremental state']):.2f}"
              f" (median of {args.cold_pairs})")
    table.add("f", "  the C++ floor crate of e (its macro hands the path to include_str!) / include_str!",
              f"{statistics.median(floor_ratios):.2f} (median of {args.cold_pairs})")
    table.add("f", "  include_doctest! side: rustdoc of the crate (cargo --timings)",
              f"{statistics.median(rustdoc):.2f} s")
    shutil.rmtree(base, ignore_errors=True)


# --- h: what the standard headers cost the crate's C++ compile --------------


SYSTEM_INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*<([^>]+)>', re.M)
LOCAL_INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*"([^"]+)"', re.M)


def system_headers(tree):
    """Every <header> that what the build script compiles reaches through the
    tree's own headers, with the files that name it. Conditional includes
    count too; those that do not compile here are dropped later."""
    found = {}
    seen = set()
    todo = [s.resolve() for s in crate_sources(tree)]
    while todo:
        f = todo.pop()
        if f in seen:
            continue
        seen.add(f)
        text = f.read_text(encoding="utf-8", errors="replace")
        for h in SYSTEM_INCLUDE.findall(text):
            found.setdefault(h.strip(), set()).add(str(f.relative_to(tree.resolve())))
        for q in LOCAL_INCLUDE.findall(text):
            for base in (f.parent, tree / "include", tree / "src"):
                if (base / q).is_file():
                    todo.append((base / q).resolve())
                    break
    return found


def export_revision(repo, rev, into):
    """The tree of a git revision, unpacked into `into`."""
    shutil.rmtree(into, ignore_errors=True)
    into.mkdir(parents=True)
    archive = subprocess.run(["git", "-C", str(repo), "archive", rev],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if archive.returncode != 0:
        raise DidNotRun(f"git archive {rev}: {archive.stderr.decode(errors='replace').strip()}")
    unpack = subprocess.run(["tar", "-x", "-C", str(into)], input=archive.stdout)
    if unpack.returncode != 0:
        raise DidNotRun(f"unpacking {rev}")


def time_report(text):
    """User seconds per line of g++'s -ftime-report. Its timers slow the
    compile down (mostly while parsing), so only the shares are used."""
    phases = {}
    for m in re.finditer(r"^ ([^:\n]+?)\s+:\s+([\d.]+) \(\s*\d+%\)", text, re.M):
        phases[m.group(1).strip()] = float(m.group(2))
    total = re.search(r"^ TOTAL\s+:\s+([\d.]+)", text, re.M)
    if total:
        phases["TOTAL"] = float(total.group(1))
    return phases


def header_cost(args, table):
    print("--- h: the C++ compile, header by header (g++)", flush=True)
    cxx = args.header_cxx
    version = run([cxx, "-dumpfullversion"], what=f"{cxx} -dumpfullversion").strip()
    scratch = args.build / "headers"
    shutil.rmtree(scratch, ignore_errors=True)
    scratch.mkdir(parents=True)
    trees = [("this tree", args.repo)]
    for rev in filter(None, args.header_revs.split(",")):
        into = scratch / "trees" / rev.replace("/", "_")
        export_revision(args.repo, rev, into)
        trees.append((rev, into))

    flags = ["-std=c++20", "-O2"]
    jobs = {}  # name -> command
    (scratch / "empty.cpp").write_text("")
    jobs["empty file"] = [cxx] + flags + ["-c", str(scratch / "empty.cpp"), "-o", os.devnull]
    included = {}  # header -> tree labels
    for label, tree in trees:
        for h, where in sorted(system_headers(tree).items()):
            included.setdefault(h, []).append(label)
            print(f"{label}: <{h}> from {', '.join(sorted(where))}")
    usable = []
    for n, h in enumerate(sorted(included)):
        source = scratch / f"header_{n}.cpp"
        source.write_text(f"#include <{h}>\n")
        cmd = [cxx] + flags + ["-c", str(source), "-o", os.devnull]
        if subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode:
            print(f"<{h}> does not compile here (another platform's): left out")
            continue
        usable.append(h)
        jobs[f"<{h}>"] = cmd
    together = {}  # tree label -> the job that includes all its headers
    for n, (label, tree) in enumerate(trees):
        mine = [h for h in usable if label in included[h]]
        source = scratch / f"all_{n}.cpp"
        source.write_text("".join(f"#include <{h}>\n" for h in mine))
        together[label] = f"{label}: all {len(mine)} of its headers"
        jobs[together[label]] = [cxx] + flags + ["-c", str(source), "-o", os.devnull]
        for unit in crate_sources(tree):
            jobs[(label, str(unit.relative_to(tree)))] = (
                [cxx] + crate_flags(tree) + ["-c", str(unit), "-o", os.devnull])

    # One compile at a time, every job once per round in a shuffled order,
    # so that a busy spell of the machine spreads over all of them.
    rng = random.Random(16)
    times = {name: [] for name in jobs}
    for _ in range(args.header_rounds):
        order = list(jobs)
        rng.shuffle(order)
        for name in order:
            times[name].append(timed(jobs[name], what=" ".join(jobs[name])))
    med = {name: statistics.median(t) for name, t in times.items()}

    empty_time = med["empty file"]
    table.add("h", f"g++ {version} -std=c++20 -O2, an empty file", f"{empty_time:.2f} s",
              f"median of {args.header_rounds}")
    for h in sorted(usable, key=lambda h: -med[f"<{h}>"]):
        name = f"<{h}>"
        table.add("h", f"{name} alone ({', '.join(included[h])})",
                  f"{med[name]:.2f} s ({med[name] - empty_time:+.2f})")
    for label, tree in trees:
        table.add("h", f"{together[label]} in one file", f"{med[together[label]]:.2f} s")
        units = {n[1]: med[n] for n in jobs if isinstance(n, tuple) and n[0] == label}
        slowest = max(units, key=units.get)
        table.add("h", f"{label}: crate C++ units, slowest / sum",
                  f"{slowest} {units[slowest]:.2f} s / {sum(units.values()):.2f} s over {len(units)}")
        print(f"{label}: " + ", ".join(f"{u} {t:.2f} s" for u, t in sorted(units.items())))
        # The slowest unit's phases, each the median over the rounds.
        reports = []
        for _ in range(args.header_rounds):
            cmd = jobs[(label, slowest)] + ["-ftime-report"]
            done = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            reports.append(time_report(done.stdout.decode("utf-8", "replace")))
        keys = ["phase parsing", "phase lang. deferred", "template instantiation",
                "phase opt and generate"]
        share = {k: statistics.median(r.get(k, 0.0) / r["TOTAL"] for r in reports if r.get("TOTAL"))
                 for k in keys}
        table.add("h", f"{label}: {slowest}, -ftime-report shares of user time",
                  f"parsing {share['phase parsing']:.0%}, deferred "
                  f"{share['phase lang. deferred']:.0%}, opt+gen "
                  f"{share['phase opt and generate']:.0%}; template instantiation "
                  f"{share['template instantiation']:.0%}")
    shutil.rmtree(scratch, ignore_errors=True)


PARTS = [("a", engine), ("b", memory), ("d", build_cost), ("e", cold_build),
         ("f", cold_doc), ("h", header_cost)]

# The full run's settings, and the quick run's for a smoke test.
FULL = dict(size_mib=64, repetitions=5, min_time="0.5", items=500, doc_items=200, pairs=7,
            builds=3, cold_pairs=5, memory_rounds=3, header_rounds=5)
QUICK = dict(size_mib=8, repetitions=2, min_time="0.1", items=100, doc_items=50, pairs=2,
             builds=1, cold_pairs=1, memory_rounds=1, header_rounds=1)


def main():
    repo = Path(__file__).resolve().parent.parent
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--build", type=Path, default=repo / "build" / "bench",
                   help="the CMake build folder with the benchmark binaries")
    p.add_argument("--only", default=",".join(["a", "b", "c", "d", "e", "f", "h"]),
                   help="comma-separated parts to run (a and c run together)")
    p.add_argument("--quick", action="store_true",
                   help="a smoke run: small files, one round of each (figures are rough)")
    p.add_argument("--size-mib", type=int, help="size of the large files in a, b (64)")
    p.add_argument("--repetitions", type=int, help="Google Benchmark repetitions in a, c (5)")
    p.add_argument("--min-time", help="Google Benchmark seconds per repetition (0.5)")
    p.add_argument("--items", type=int, help="documented items in the crates of d (500)")
    p.add_argument("--doc-items", type=int, help="documented items in the crates of f (200)")
    p.add_argument("--pairs", type=int, help="paired runs per command in d (7)")
    p.add_argument("--builds", type=int, help="builds per side of each pair in d (3)")
    p.add_argument("--cold-pairs", type=int, help="rounds of cold builds in e and f (5)")
    p.add_argument("--memory-rounds", type=int, help="rounds of the peak-memory runs in b (3)")
    p.add_argument("--header-rounds", type=int, help="rounds of the compiles in h (5)")
    p.add_argument("--header-cxx", default="g++", help="the compiler h measures (g++)")
    p.add_argument("--header-revs", default="",
                   help="git revisions whose C++ h measures beside this tree's, e.g. main")
    args = p.parse_args()
    for key, value in (QUICK if args.quick else FULL).items():
        if getattr(args, key) is None:
            setattr(args, key, value)
    args.repo = repo
    args.build = args.build.resolve()
    args.bin = args.build / "bench"
    args.data = args.build / "data"
    args.data.mkdir(parents=True, exist_ok=True)
    only = set(args.only.split(","))

    print(f"machine: {machine()}")
    table = Table()
    for part, fn in PARTS:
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
