//! Compiles the C++ engine into a static archive in OUT_DIR and probes
//! which tracking facilities rustc offers.
//!
//! The compiler, its flags, the archiver and the C++ runtime are chosen as
//! the cc crate chooses them, so that a user's CXX, CXXFLAGS, AR and
//! CXXSTDLIB settings mean here what they mean everywhere else.
//!
//! Every user of a crate documented with the macro compiles this script
//! cold, so it is written for the compiler's sake: no threads, closures or
//! formatting machinery, loops with plain indices rather than iterator
//! adapters, one string type (`&'static str`, see `keep`) for every text,
//! path and argument, nothing that needs drop code, and the compilers start
//! before any other work is done. It also calls few of std's generic and
//! inline functions (comparisons, prefixes and whitespace are plain byte
//! loops; see `same`): built incrementally, as a path dependency is, every
//! std module those come from is a codegen unit of its own, compiled on a
//! thread of its own, and each costs more than the code in it.

// The std methods these lints suggest are the ones the script avoids.
#![allow(
    clippy::len_zero,
    clippy::manual_range_contains,
    clippy::manual_unwrap_or,
    clippy::nonminimal_bool,
    clippy::redundant_pattern_matching,
    clippy::single_char_add_str
)]

use std::borrow::Cow;
use std::env;
use std::fs::{self, File};
use std::io::{self, ErrorKind, Write};
use std::mem::ManuallyDrop;
use std::process::{self, Child, Command, Stdio};
use std::thread::sleep;
use std::time::Duration;

const LIB: &str = "include_doctest_engine";

/// How long `collect` sleeps between polls; a constant, so that no
/// conversion is compiled.
const POLL: Duration = Duration::from_millis(2);

const NEEDS: &str = "include-doctest compiles its C++20 engine at build time and needs \
                     g++ 11 or clang 13 or newer (Debian: `apt-get install g++`); set CXX \
                     to choose the compiler";

/// What `Path::join` puts between a directory and a name.
const SEP: &str = if cfg!(windows) { "\\" } else { "/" };

/// One child process: a compile, or a rustc probe when `probe` is set.
struct Job {
    /// The program, then its arguments.
    argv: List<&'static str>,
    source: &'static str,
    object: &'static str,
    log: &'static str,
    probe: &'static str,
    /// The source's size, which orders the compiles.
    size: u64,
    child: Option<ManuallyDrop<Child>>,
    /// Set once the job has finished (or could not start): whether it succeeded.
    ok: Option<bool>,
}

fn main() {
    let root = cargo_var("CARGO_MANIFEST_DIR");
    let out = cargo_var("OUT_DIR");
    let triple = cargo_var("TARGET");
    let host = cargo_var("HOST");
    // cc's prefix for host-or-target variables such as HOST_CXX.
    let kind = if is(host, triple) { "HOST" } else { "TARGET" };
    let under = flat(triple, b"-.");
    let msvc = has(triple, "msvc");
    let windows = has(triple, "windows");

    let (cxx, cxx_from) = match tool_var("CXX", triple, under, kind) {
        Some(found) => found,
        None if msvc => ("cl.exe", "the default"),
        None => ("c++", "the default"),
    };
    // CXX may carry a wrapper or fixed arguments ("ccache g++"), as with cc.
    let words = words(cxx);
    let compiler = if words.len() == 0 { "c++" } else { words[0] };
    let mut base = list();
    if words.len() > 0 {
        base.extend_from_slice(&words[1..]);
    }
    let fixed = base.len();
    let opt = cargo_var("OPT_LEVEL");
    let debug = match read_env("DEBUG") {
        Some(v) => !is(v, "false") && !is(v, "0") && !is(v, "none"),
        None => false,
    };
    let include = join(root, "include");
    if msvc {
        // Not run here (no MSVC on the machines CI uses): the flags are the
        // documented cl.exe ones, kept to the minimum the engine needs.
        let level = if is(opt, "0") { "/Od" } else { "/O2" };
        base.extend_from_slice(&["/nologo", "/std:c++20", "/EHsc", "/MD", level]);
        if debug {
            base.push("/Z7");
        }
        base.push(cat(&["/I", include]));
    } else {
        base.push("-std=c++20");
        if !windows {
            // The archive ends up in a shared object that rustc loads.
            base.push("-fPIC");
        }
        // cargo's "z" (smallest) has no GCC spelling; -Os is the nearest.
        base.push(if is(opt, "z") {
            "-Os"
        } else {
            cat(&["-O", opt])
        });
        if debug {
            base.push("-g");
        }
        base.push(cat(&["-I", include]));
    }
    let (user, user_from) = flag_vars("CXXFLAGS", triple, under, kind);
    let mut args = list();
    args.extend_from_slice(&base);
    args.extend_from_slice(&user);
    let mut lto = false;
    if !msvc {
        let mut i = 0;
        while i < user.len() {
            if prefix(user[i], "-flto") {
                lto = true;
            } else if is(user[i], "-fno-lto") {
                lto = false;
            }
            i += 1;
        }
        // rustc links the archive with a plain linker, which cannot read
        // LTO objects; coming last, this wins over the user's flags.
        args.push("-fno-lto");
    }

    let jobs_limit = match read_env("NUM_JOBS") {
        Some(n) => match number(n) {
            0 => 1,
            n => n,
        },
        None => 1,
    };
    let obj_dir = join(out, "obj");
    if let Err(e) = fs::create_dir_all(obj_dir) {
        fail(cat(&["cannot create ", obj_dir, ": ", error_text(&e)]));
    }
    let mut jobs = cxx_sources(root, obj_dir, if msvc { ".obj" } else { ".o" });
    let mut i = 0;
    while i < jobs.len() {
        let job = &mut jobs[i];
        job.argv.push(compiler);
        job.argv.extend_from_slice(&args);
        if msvc {
            job.argv.push("/c");
            job.argv.push(job.source);
            job.argv.push(cat(&["/Fo", job.object]));
        } else {
            job.argv.push("-c");
            job.argv.push(job.source);
            job.argv.push("-o");
            job.argv.push(job.object);
        }
        if i == 0 {
            start(&mut jobs[..1], 0, jobs_limit, cxx_from);
        }
        i += 1;
    }
    start(&mut jobs, 0, jobs_limit, cxx_from);

    // Everything else overlaps the compile.
    let rustflags = read_env("CARGO_ENCODED_RUSTFLAGS");
    let rustc = match read_env("RUSTC") {
        Some(rustc) => rustc,
        None => "rustc",
    };
    // Only a nightly or development compiler, or one told to act as one,
    // accepts #![feature]: a stable one is spared the two probes, which on
    // a small machine would take turns with the compilers.
    let version = rustc_version(rustc);
    let check_cfg = rustc_minor(version) >= 80;
    if has(version, "-nightly")
        || has(version, "-dev")
        || matches!(read_env("RUSTC_BOOTSTRAP"), Some(_))
    {
        probe_job(
            &mut jobs,
            out,
            rustc,
            rustflags,
            "proc_macro_tracked_path",
            "proc_macro::tracked::path(\"p\");",
        );
        probe_job(
            &mut jobs,
            out,
            rustc,
            rustflags,
            "proc_macro_tracked_env",
            "let _ = proc_macro::tracked::env_var(\"p\");",
        );
    }
    // Directories: cargo rescans them, so a new or moved file counts too.
    say(&[
        "cargo:rerun-if-changed=build.rs\ncargo:rerun-if-changed=src\n\
         cargo:rerun-if-changed=include",
    ]);
    if lto {
        say(&[
            "cargo:warning=CXXFLAGS asks for LTO; include-doctest compiles its engine with \
               -fno-lto, since rustc links the archive with a linker that cannot read LTO objects",
        ]);
    }
    let (ar, ar_from) = match tool_var("AR", triple, under, kind) {
        Some(found) => found,
        None if msvc => ("lib.exe", "the default"),
        None => ("ar", "the default"),
    };
    let (arflags, _) = flag_vars("ARFLAGS", triple, under, kind);
    let stdlib = match tool_var("CXXSTDLIB", triple, under, kind) {
        Some((lib, _)) => lib,
        None if msvc => "",
        None if has(triple, "apple") || has(triple, "freebsd") || has(triple, "openbsd") => "c++",
        None if has(triple, "android") => "c++_shared",
        None => "stdc++",
    };

    let mut paths_ok = false;
    let mut env_ok = false;
    let mut failed = false;
    let mut next = 0;
    loop {
        // Start what the limit allows, then collect one finished job.
        next = start(&mut jobs, next, jobs_limit, cxx_from);
        let queued = next < jobs.len();
        let done = match collect(&mut jobs, queued) {
            Some(done) => done,
            None => break,
        };
        let job = &jobs[done];
        let ok = matches!(job.ok, Some(true));
        if is(job.probe, "proc_macro_tracked_path") {
            paths_ok = ok;
        } else if is(job.probe, "proc_macro_tracked_env") {
            env_ok = ok;
        } else if ok {
            // Warnings are the compiler's to show; pass them on.
            let log = text(read(job.log));
            let mut at = 0;
            while at < log.len() {
                let end = until(log.as_bytes(), at, b"\n");
                // As str::lines does: a line feed and a carriage return
                // before it end a line.
                let line = &log[at..end];
                let line = if end < log.len() && end > at && log.as_bytes()[end - 1] == b'\r' {
                    &line[..line.len() - 1]
                } else {
                    line
                };
                if has(line, "warning:") {
                    say(&["cargo:warning=", line]);
                }
                at = end + 1;
            }
        } else {
            failed = true;
        }
    }
    if failed {
        compile_failed(
            &jobs, compiler, cxx_from, &base, fixed, &user, user_from, obj_dir, msvc,
        );
    }

    let mut objects = list();
    let mut i = 0;
    while i < jobs.len() {
        if jobs[i].probe.is_empty() {
            objects.push(jobs[i].object);
        }
        i += 1;
    }
    archive(ar, ar_from, &arflags, out, &objects, msvc);
    say(&["cargo:rustc-link-search=native=", out]);
    say(&["cargo:rustc-link-lib=static=", LIB]);
    if !stdlib.is_empty() {
        say(&["cargo:rustc-link-lib=", stdlib]);
    }
    // Declared only to a toolchain that checks cfgs (1.80 on), since older
    // cargo warns about the directive; single-colon forms, since the
    // double-colon syntax needs cargo 1.77.
    if check_cfg {
        say(&["cargo:rustc-check-cfg=cfg(include_doctest_tracked_path)"]);
        say(&["cargo:rustc-check-cfg=cfg(include_doctest_tracked_env)"]);
    }
    if paths_ok {
        say(&["cargo:rustc-cfg=include_doctest_tracked_path"]);
    }
    if env_ok {
        say(&["cargo:rustc-cfg=include_doctest_tracked_env"]);
    }
}

/// The script runs once and exits, so every text it makes may live until
/// then: held as `&'static str`, none of them needs the drop code that the
/// compiler would otherwise generate wherever one goes out of scope.
/// (`String::leak` needs Rust 1.72, and `Box::leak` of a boxed `str` would
/// compile the code that shrinks it.)
fn keep(s: String) -> &'static str {
    std::str::from_utf8(Vec::leak(s.into_bytes())).unwrap_or_default()
}

/// Concatenates; cheaper to compile than `format!`.
fn cat(parts: &[&str]) -> &'static str {
    let mut s = String::new();
    let mut i = 0;
    while i < parts.len() {
        s.push_str(parts[i]);
        i += 1;
    }
    keep(s)
}

/// Lists are kept the same way, and so are a command and its child
/// process once started (`ManuallyDrop`).
type List<T> = ManuallyDrop<Vec<T>>;

fn list<T>() -> List<T> {
    ManuallyDrop::new(Vec::new())
}

/// A file's bytes, or none when it cannot be read.
fn read(path: &str) -> &'static [u8] {
    Vec::leak(fs::read(path).unwrap_or_default())
}

fn text(bytes: &[u8]) -> &'static str {
    lossy(String::from_utf8_lossy(bytes))
}

/// Keeps a lossy conversion's text (matched rather than `into_owned`, and
/// copied with `cat`: each of the others' modules would be one more
/// codegen unit).
fn lossy(text: Cow<str>) -> &'static str {
    match text {
        Cow::Borrowed(text) => cat(&[text]),
        Cow::Owned(text) => keep(text),
    }
}

fn error_text(e: &io::Error) -> &'static str {
    keep(e.to_string())
}

/// Writes one line for cargo.
fn say(parts: &[&str]) {
    let _ = io::stdout().write_all(cat(&[cat(parts), "\n"]).as_bytes());
}

fn fail(message: &str) -> ! {
    let _ = io::stderr().write_all(cat(&["error: ", message, "\n"]).as_bytes());
    process::exit(1);
}

/// Whether `text` starts with `needle` at `at`.
fn starts(text: &[u8], at: usize, needle: &[u8]) -> bool {
    at + needle.len() <= text.len() && same(&text[at..at + needle.len()], needle)
}

/// Where `needle` first occurs in `hay` at or after `from`; `hay.len()`
/// when it does not.
fn find(hay: &[u8], needle: &[u8], from: usize) -> usize {
    let mut i = from;
    while i + needle.len() <= hay.len() {
        if starts(hay, i, needle) {
            return i;
        }
        i += 1;
    }
    hay.len()
}

/// Whether `needle` occurs in `hay`; plainer than the generic searchers.
fn has(hay: &str, needle: &str) -> bool {
    find(hay.as_bytes(), needle.as_bytes(), 0) < hay.len()
}

/// Whether `a` and `b` hold the same bytes. This and the helpers below
/// stand in for `==`, `contains` and `starts_with`: each std method a
/// script calls is compiled into it, and in an incremental build (a path
/// dependency) every std module that they come from becomes a codegen unit
/// of its own, which costs more than the code in it.
fn same(a: &[u8], b: &[u8]) -> bool {
    if a.len() != b.len() {
        return false;
    }
    let mut i = 0;
    while i < a.len() {
        if a[i] != b[i] {
            return false;
        }
        i += 1;
    }
    true
}

fn is(a: &str, b: &str) -> bool {
    same(a.as_bytes(), b.as_bytes())
}

fn prefix(text: &str, start: &str) -> bool {
    starts(text.as_bytes(), 0, start.as_bytes())
}

fn member(b: u8, set: &[u8]) -> bool {
    let mut i = 0;
    while i < set.len() {
        if set[i] == b {
            return true;
        }
        i += 1;
    }
    false
}

/// The text from `from` up to the first byte in `stops` (or the end).
fn until(text: &[u8], from: usize, stops: &[u8]) -> usize {
    let mut i = from;
    while i < text.len() && !member(text[i], stops) {
        i += 1;
    }
    i
}

/// `text` with each of the ASCII characters `these` as `_`.
fn flat(text: &str, these: &[u8]) -> &'static str {
    let mut bytes = Vec::new();
    bytes.extend_from_slice(text.as_bytes());
    let mut i = 0;
    while i < bytes.len() {
        if member(bytes[i], these) {
            bytes[i] = b'_';
        }
        i += 1;
    }
    // Only ASCII bytes changed, so this copies the text as it is.
    self::text(&bytes)
}

/// The length of the whitespace character (Unicode White_Space, as
/// `char::is_whitespace` has it) that starts at byte `at` of `text`, or 0.
/// Every such character starts with an ASCII byte or a UTF-8 lead byte, so
/// in valid UTF-8 a match is always a whole character, and the text can be
/// walked a byte at a time without decoding it.
fn space_at(text: &[u8], at: usize) -> usize {
    let b = |k: usize| if at + k < text.len() { text[at + k] } else { 0 };
    match b(0) {
        b'\t'..=b'\r' | b' ' => 1,
        // U+0085, U+00A0
        0xc2 if b(1) == 0x85 || b(1) == 0xa0 => 2,
        // U+1680
        0xe1 if b(1) == 0x9a && b(2) == 0x80 => 3,
        // U+2000 to U+200A, U+2028, U+2029, U+202F
        0xe2 if b(1) == 0x80
            && ((b(2) >= 0x80 && b(2) <= 0x8a) || b(2) == 0xa8 || b(2) == 0xa9 || b(2) == 0xaf) =>
        {
            3
        }
        // U+205F
        0xe2 if b(1) == 0x81 && b(2) == 0x9f => 3,
        // U+3000
        0xe3 if b(1) == 0x80 && b(2) == 0x80 => 3,
        _ => 0,
    }
}

/// The words of `text` between whitespace, as `str::split_whitespace` has them.
fn words(text: &'static str) -> List<&'static str> {
    let bytes = text.as_bytes();
    let mut list = list();
    let mut start = 0;
    let mut at = 0;
    while at < bytes.len() {
        let space = space_at(bytes, at);
        if space > 0 {
            if start < at {
                list.push(&text[start..at]);
            }
            at += space;
            start = at;
        } else {
            at += 1;
        }
    }
    if start < at {
        list.push(&text[start..at]);
    }
    list
}

/// `text` without trailing whitespace, as `str::trim_end` has it.
fn trim_end(text: &str) -> &str {
    let bytes = text.as_bytes();
    let mut end = bytes.len();
    'chars: while end > 0 {
        let mut len = 1;
        while len <= 3 && len <= end {
            if space_at(bytes, end - len) == len {
                end -= len;
                continue 'chars;
            }
            len += 1;
        }
        break;
    }
    &text[..end]
}

/// `dir` joined with `name`, as `Path::join` writes it.
fn join(dir: &str, name: &str) -> &'static str {
    let bytes = dir.as_bytes();
    let n = bytes.len();
    if n == 0 || bytes[n - 1] == b'/' || (cfg!(windows) && bytes[n - 1] == b'\\') {
        cat(&[dir, name])
    } else {
        cat(&[dir, SEP, name])
    }
}

/// The decimal number at the start of `text`, or 0.
fn number(text: &str) -> usize {
    let bytes = text.as_bytes();
    let mut n: usize = 0;
    let mut i = 0;
    while i < bytes.len() && bytes[i] >= b'0' && bytes[i] <= b'9' {
        // Saturating, without the integer methods' module.
        let digit = (bytes[i] - b'0') as usize;
        n = if n > usize::MAX / 10 || n * 10 > usize::MAX - digit {
            usize::MAX
        } else {
            n * 10 + digit
        };
        i += 1;
    }
    n
}

/// Reads a variable and tells cargo to rerun when it changes.
fn read_env(name: &str) -> Option<&'static str> {
    say(&["cargo:rerun-if-env-changed=", name]);
    match env::var(name) {
        Ok(value) => Some(keep(value)),
        Err(env::VarError::NotPresent) => None,
        Err(env::VarError::NotUnicode(_)) => fail(cat(&[name, " is not valid UTF-8"])),
    }
}

fn cargo_var(name: &str) -> &'static str {
    match read_env(name) {
        Some(value) => value,
        None => fail(cat(&[name, " is not set: build.rs runs under cargo"])),
    }
}

/// cc's order for a tool: `NAME_<target>`, `NAME_<target with - and . as
/// _>`, `HOST_NAME` (or `TARGET_NAME` when cross-compiling), `NAME`. The
/// first one set wins; returns its value and name.
fn tool_var(
    name: &str,
    triple: &str,
    under: &str,
    kind: &str,
) -> Option<(&'static str, &'static str)> {
    let candidates = [
        cat(&[name, "_", triple]),
        cat(&[name, "_", under]),
        cat(&[kind, "_", name]),
        cat(&[name]),
    ];
    let mut i = 0;
    while i < candidates.len() {
        if let Some(value) = read_env(candidates[i]) {
            return Some((value, candidates[i]));
        }
        i += 1;
    }
    None
}

/// The same variables for flags, all of them: the plainest first, so that
/// the more specific ones come later and win. Returns the flags and the
/// names of the variables that held any.
fn flag_vars(
    name: &str,
    triple: &str,
    under: &str,
    kind: &str,
) -> (List<&'static str>, &'static str) {
    let candidates = [
        cat(&[name]),
        cat(&[kind, "_", name]),
        cat(&[name, "_", under]),
        cat(&[name, "_", triple]),
    ];
    let mut flags = list();
    let mut from = "";
    let mut i = 0;
    while i < candidates.len() {
        if let Some(value) = read_env(candidates[i]) {
            flags.extend_from_slice(&words(value));
            from = if from.is_empty() {
                candidates[i]
            } else {
                cat(&[from, ", ", candidates[i]])
            };
        }
        i += 1;
    }
    (flags, from)
}

/// A compile for every .cpp directly in src/ and src/platform/ (the engine;
/// src/native and the tools are not part of the crate) and in src/rustc/,
/// largest first so that the longest compiles start first.
fn cxx_sources(root: &str, obj_dir: &str, object_ext: &str) -> List<Job> {
    let mut jobs: List<Job> = list();
    let dirs = ["src", "src/platform", "src/rustc"];
    let mut d = 0;
    while d < dirs.len() {
        let dir = join(root, dirs[d]);
        let entries = match fs::read_dir(dir) {
            Ok(entries) => entries,
            Err(_) => {
                d += 1;
                continue;
            }
        };
        for entry in entries {
            let entry = match entry {
                Ok(entry) => entry,
                Err(_) => continue,
            };
            let name = lossy(entry.file_name().to_string_lossy());
            // What Path::extension calls "cpp": not ".cpp" itself.
            if name.len() <= 4 || !same(&name.as_bytes()[name.len() - 4..], b".cpp") {
                continue;
            }
            let size = match entry.metadata() {
                Ok(m) => m.len(),
                Err(_) => 0,
            };
            let source = join(dir, name);
            // Insertion sort: largest first, then by path, for builds that
            // do not depend on directory order.
            let mut i = jobs.len();
            while i > 0
                && (jobs[i - 1].size < size
                    || (jobs[i - 1].size == size && later(jobs[i - 1].source, source)))
            {
                i -= 1;
            }
            let object = flat(cat(&[dirs[d], "/", &name[..name.len() - 4]]), b"/\\");
            jobs.insert(
                i,
                Job {
                    argv: list(),
                    source,
                    object: join(obj_dir, cat(&[object, object_ext])),
                    log: join(obj_dir, cat(&[object, ".log"])),
                    probe: "",
                    size,
                    child: None,
                    ok: None,
                },
            );
        }
        d += 1;
    }
    if jobs.len() == 0 {
        fail("no C++ sources found under src/: the package is incomplete");
    }
    jobs
}

/// Whether path `a` sorts after path `b` component by component, as paths
/// compare: a separator sorts before every other byte.
fn later(a: &str, b: &str) -> bool {
    let (a, b) = (a.as_bytes(), b.as_bytes());
    let mut i = 0;
    while i < a.len() && i < b.len() {
        if a[i] != b[i] {
            let a_sep = a[i] == b'/' || (cfg!(windows) && a[i] == b'\\');
            let b_sep = b[i] == b'/' || (cfg!(windows) && b[i] == b'\\');
            if !(a_sep && b_sep) {
                return b_sep || (!a_sep && a[i] > b[i]);
            }
        }
        i += 1;
    }
    a.len() > b.len()
}

/// A command with no input. It is never dropped: the script soon exits,
/// and the drop code of a `Command` (its environment map) is a large part
/// of what compiling the script costs.
fn command(argv: &[&str]) -> ManuallyDrop<Command> {
    let mut cmd = ManuallyDrop::new(Command::new(argv[0]));
    let mut i = 1;
    while i < argv.len() {
        cmd.arg(argv[i]);
        i += 1;
    }
    cmd.stdin(Stdio::null());
    cmd
}

/// Starts jobs from index `next` on while fewer than `limit` run; returns
/// the index of the first job not started.
fn start(jobs: &mut [Job], mut next: usize, limit: usize, from: &str) -> usize {
    while next < jobs.len()
        && (matches!(jobs[next].child, Some(_)) || matches!(jobs[next].ok, Some(_)))
    {
        next += 1;
    }
    let mut active = 0;
    let mut i = 0;
    while i < jobs.len() {
        if matches!(jobs[i].child, Some(_)) {
            active += 1;
        }
        i += 1;
    }
    while next < jobs.len() && active < limit {
        let job = &mut jobs[next];
        let mut cmd = command(&job.argv);
        if job.probe.is_empty() {
            // The compiler's output goes to a file: a pipe that nobody
            // reads while the others run would stall a chatty compiler.
            let log = match File::create(job.log) {
                Ok(log) => log,
                Err(e) => fail(cat(&["cannot create ", job.log, ": ", error_text(&e)])),
            };
            cmd.stdout(Stdio::null()).stderr(log);
        } else {
            cmd.stdout(Stdio::null()).stderr(Stdio::null());
        }
        match cmd.spawn() {
            Ok(child) => {
                job.child = Some(ManuallyDrop::new(child));
                active += 1;
            }
            // No rustc to ask: the facility counts as missing.
            Err(_) if !job.probe.is_empty() => job.ok = Some(false),
            Err(e) => fail(cat(&[
                "could not run the C++ compiler `",
                job.argv[0],
                "` (from ",
                from,
                "): ",
                error_text(&e),
                "\n\ncommand: ",
                command_line(&job.argv),
                "\n\nhint: ",
                if matches!(e.kind(), ErrorKind::NotFound) {
                    "no such program. "
                } else {
                    ""
                },
                NEEDS,
                ".",
            ])),
        }
        next += 1;
    }
    next
}

/// Waits for one running job and records its status; None when none runs.
/// While jobs are still queued it polls, so that a slot freed by any of
/// them is refilled at once; otherwise it waits for each in turn.
fn collect(jobs: &mut [Job], queued: bool) -> Option<usize> {
    loop {
        let mut any = false;
        let mut i = 0;
        while i < jobs.len() {
            let job = &mut jobs[i];
            if let Some(child) = &mut job.child {
                any = true;
                let status = if queued {
                    child.try_wait()
                } else {
                    match child.wait() {
                        Ok(status) => Ok(Some(status)),
                        Err(e) => Err(e),
                    }
                };
                match status {
                    Ok(Some(status)) => {
                        job.child = None;
                        job.ok = Some(status.success());
                        return Some(i);
                    }
                    Ok(None) => {}
                    Err(e) => fail(cat(&["waiting for a child process: ", error_text(&e)])),
                }
            }
            i += 1;
        }
        if !any {
            return None;
        }
        sleep(POLL);
    }
}

/// Queues a rustc run that compiles `call` with `feature` enabled: only a
/// nightly compiler has these, and their names may change, so they are
/// tried rather than assumed.
fn probe_job(
    jobs: &mut List<Job>,
    out: &str,
    rustc: &'static str,
    rustflags: Option<&'static str>,
    feature: &'static str,
    call: &str,
) {
    let dir = join(out, feature);
    let probe = join(dir, "probe.rs");
    let text = cat(&[
        "#![feature(",
        feature,
        ")]\nextern crate proc_macro;\npub fn probe() { ",
        call,
        " }\n",
    ]);
    if fs::create_dir_all(dir).is_err() || fs::write(probe, text).is_err() {
        return;
    }
    let mut argv = list();
    argv.push(rustc);
    // Flags such as -Zallow-features must apply to the probe as they will
    // to the crate.
    if let Some(flags) = rustflags {
        let mut at = 0;
        while at < flags.len() {
            let end = until(flags.as_bytes(), at, b"\x1f");
            if end > at {
                argv.push(&flags[at..end]);
            }
            at = end + 1;
        }
    }
    argv.extend_from_slice(&[
        "--edition=2021",
        "--crate-type=lib",
        "--emit=metadata",
        "--out-dir",
        dir,
        probe,
    ]);
    jobs.push(Job {
        argv,
        source: probe,
        object: "",
        log: "",
        probe: feature,
        size: 0,
        child: None,
        ok: None,
    });
}

/// What `rustc -V` says, or nothing when it cannot be run. It runs while
/// the first compilers do, and takes a few milliseconds.
fn rustc_version(rustc: &str) -> &'static str {
    match command(&[rustc, "-V"]).stderr(Stdio::null()).output() {
        Ok(output) if output.status.success() => text(&output.stdout),
        _ => "",
    }
}

/// The minor version in "rustc 1.NN.P (...)", or 0.
fn rustc_minor(text: &str) -> usize {
    if starts(text.as_bytes(), 0, b"rustc 1.") {
        number(&text[8..])
    } else {
        0
    }
}

/// Reports a failed compile: the compiler's own words and the command line
/// first, then what a quick C++20 check says the cause is.
#[allow(clippy::too_many_arguments)]
fn compile_failed(
    jobs: &[Job],
    compiler: &str,
    from: &str,
    base: &[&str],
    fixed: usize,
    user: &[&str],
    user_from: &str,
    dir: &str,
    msvc: bool,
) -> ! {
    let mut message = "the C++ engine failed to compile\n\n";
    let mut first_line = "";
    let mut others = "";
    let mut i = 0;
    while i < jobs.len() {
        let job = &jobs[i];
        i += 1;
        if !job.probe.is_empty() || !matches!(job.ok, Some(false)) {
            continue;
        }
        if first_line.is_empty() {
            // The first failure in full; the others often repeat it.
            first_line = command_line(&job.argv);
            let log = text(read(job.log));
            message = cat(&[message, job.source, ":\n", trim_end(log)]);
        } else {
            let gap = if others.is_empty() {
                "\n\nalso failed: "
            } else {
                ", "
            };
            others = cat(&[others, gap, job.source]);
        }
    }
    message = cat(&[message, others, "\n\ncommand: ", first_line, "\n\nhint: "]);
    let mut with_user = list();
    with_user.extend_from_slice(base);
    with_user.extend_from_slice(user);
    let hint = if cxx20(compiler, &with_user, dir, msvc) {
        "the compiler builds C++20 with these flags, so the fault is in include-doctest \
         or the compiler; please report it with the output above"
    } else if user.len() > 0 && cxx20(compiler, base, dir, msvc) {
        let mut hint = cat(&[
            "the compiler builds C++20 without the flags from ",
            user_from,
            " but not with them: ",
            blame(user),
        ]);
        // Ours come first, so the user's -std= is the one that counts.
        let mut i = 0;
        while i < user.len() {
            if prefix(user[i], "-std=") || prefix(user[i], "/std:") {
                hint = cat(&[
                    hint,
                    " (",
                    user[i],
                    " replaces the C++20 dialect the engine needs)",
                ]);
                break;
            }
            i += 1;
        }
        hint
    } else if fixed > 0 && cxx20(compiler, &base[fixed..], dir, msvc) {
        cat(&[
            "the compiler builds C++20 without the arguments that ",
            from,
            " gives it but not with them: ",
            blame(&base[..fixed]),
        ])
    } else {
        cat(&[
            "`",
            compiler,
            "` (from ",
            from,
            ") does not compile C++20 (concepts and the C++20 library); ",
            NEEDS,
        ])
    };
    fail(cat(&[message, hint]));
}

fn blame(flags: &[&str]) -> &'static str {
    let mut list = "";
    let mut i = 0;
    while i < flags.len() {
        list = cat(&[list, if i > 0 { " " } else { "" }, flags[i]]);
        i += 1;
    }
    let open = if flags.len() == 1 { "`" } else { "one of `" };
    cat(&[open, list, "` is the cause"])
}

/// Whether a few lines that need C++20's language and library compile.
fn cxx20(compiler: &str, args: &[&str], dir: &str, msvc: bool) -> bool {
    let probe = join(dir, "cxx20_probe.cpp");
    let text = "#include <concepts>\n#include <string_view>\n\
                template <class T> concept Small = sizeof(T) <= 8;\n\
                constexpr bool f(Small auto x) { return std::string_view(\"ab\").starts_with('a') && x; }\n\
                static_assert(f(1));\n";
    if fs::write(probe, text).is_err() {
        return false;
    }
    let mut argv = list();
    argv.push(compiler);
    argv.extend_from_slice(args);
    argv.push(if msvc { "/Zs" } else { "-fsyntax-only" });
    argv.push(probe);
    match command(&argv)
        .stdout(Stdio::null())
        .stderr(Stdio::null())
        .status()
    {
        Ok(status) => status.success(),
        Err(_) => false,
    }
}

fn archive(ar: &'static str, from: &str, flags: &[&str], out: &str, objects: &[&str], msvc: bool) {
    // AR may carry fixed arguments too.
    let mut argv = words(ar);
    if argv.len() == 0 {
        argv.push("ar");
    }
    argv.extend_from_slice(flags);
    let path = if msvc {
        let path = join(out, cat(&[LIB, ".lib"]));
        argv.push("/nologo");
        argv.push(cat(&["/OUT:", path]));
        path
    } else {
        argv.push("crs");
        join(out, cat(&["lib", LIB, ".a"]))
    };
    // ar adds to an existing archive; start afresh.
    let _ = fs::remove_file(path);
    if !msvc {
        argv.push(path);
    }
    argv.extend_from_slice(objects);
    let line = command_line(&argv);
    match command(&argv).output() {
        Ok(output) if output.status.success() => {}
        Ok(output) => fail(cat(&[
            "the archiver (from ",
            from,
            ") failed while archiving the C++ engine\n\n",
            trim_end(text(&output.stderr)),
            "\n\ncommand: ",
            line,
        ])),
        Err(e) => fail(cat(&[
            "could not run the archiver (from ",
            from,
            "): ",
            error_text(&e),
            "\n\ncommand: ",
            line,
            "\n\nhint: install binutils, or set AR to an archiver",
        ])),
    }
}

/// The command as a shell would take it, for messages.
fn command_line(argv: &[&str]) -> &'static str {
    let mut line = String::new();
    let mut i = 0;
    while i < argv.len() {
        if i > 0 {
            line.push_str(" ");
        }
        let word = argv[i];
        let bytes = word.as_bytes();
        let mut plain = bytes.len() > 0;
        let mut k = 0;
        while k < bytes.len() {
            let b = bytes[k];
            if !member(b, b"0123456789-_=+/.,:@%^")
                && !(b'a' <= b && b <= b'z')
                && !(b'A' <= b && b <= b'Z')
            {
                plain = false;
            }
            k += 1;
        }
        if plain {
            line.push_str(word);
        } else {
            line.push_str("'");
            let mut at = 0;
            while at < word.len() {
                let end = until(bytes, at, b"'");
                line.push_str(&word[at..end]);
                if end < word.len() {
                    line.push_str("'\\''");
                }
                at = end + 1;
            }
            line.push_str("'");
        }
        i += 1;
    }
    keep(line)
}
