//! Compiles the C++ engine into a static archive in OUT_DIR and probes
//! which tracking facilities rustc offers.
//!
//! The compiler, its flags, the archiver and the C++ runtime are chosen as
//! the cc crate chooses them, so that a user's CXX, CXXFLAGS, AR and
//! CXXSTDLIB settings mean here what they mean everywhere else.
//!
//! Every user of a crate documented with the macro compiles this script
//! cold, so it is plain code: no threads, few closures, no formatting
//! machinery, and the compilers start before any other work is done.

use std::env;
use std::fs::{self, File};
use std::io::{ErrorKind, Write};
use std::path::{Path, PathBuf};
use std::process::{self, Child, Command, Stdio};
use std::thread::sleep;
use std::time::Duration;

const LIB: &str = "include_doctest_engine";

const NEEDS: &str = "include-doctest compiles its C++20 engine at build time and needs \
                     g++ 11 or clang 13 or newer (Debian: `apt-get install g++`); set CXX \
                     to choose the compiler";

/// One child process: a compile, or a rustc probe when `probe` is set.
struct Job {
    cmd: Command,
    line: String,
    source: PathBuf,
    object: PathBuf,
    log: PathBuf,
    probe: &'static str,
    child: Option<Child>,
    /// Set once the job has finished (or could not start): whether it succeeded.
    ok: Option<bool>,
}

fn main() {
    let root = PathBuf::from(cargo_var("CARGO_MANIFEST_DIR"));
    let out = PathBuf::from(cargo_var("OUT_DIR"));
    let triple = cargo_var("TARGET");
    let host = cargo_var("HOST");
    // cc's prefix for host-or-target variables such as HOST_CXX.
    let kind = if host == triple { "HOST" } else { "TARGET" };
    let mut under = String::new();
    for c in triple.chars() {
        under.push(if c == '-' || c == '.' { '_' } else { c });
    }
    let msvc = has(&triple, "msvc");
    let windows = has(&triple, "windows");

    let (cxx, cxx_from) = match tool_var("CXX", &triple, &under, kind) {
        Some(found) => found,
        None if msvc => (String::from("cl.exe"), String::from("the default")),
        None => (String::from("c++"), String::from("the default")),
    };
    // CXX may carry a wrapper or fixed arguments ("ccache g++"), as with cc.
    let mut words = cxx.split_whitespace();
    let compiler = String::from(words.next().unwrap_or("c++"));
    let mut base: Vec<String> = Vec::new();
    for word in words {
        base.push(String::from(word));
    }
    let fixed = base.len();
    let opt = cargo_var("OPT_LEVEL");
    let debug = match read_env("DEBUG") {
        Some(v) => v != "false" && v != "0" && v != "none",
        None => false,
    };
    let include = root.join("include");
    let include = include.to_string_lossy();
    // Test builds only: compiles in the fault switch of src/rustc/.
    let faults = read_env("INCLUDE_DOCTEST_FAULT_INJECTION").as_deref() == Some("1");
    if msvc {
        // Not run here (no MSVC on the machines CI uses): the flags are the
        // documented cl.exe ones, kept to the minimum the engine needs.
        base.push(String::from("/nologo"));
        base.push(String::from("/std:c++20"));
        base.push(String::from("/EHsc"));
        base.push(String::from("/MD"));
        base.push(String::from(if opt == "0" { "/Od" } else { "/O2" }));
        if debug {
            base.push(String::from("/Z7"));
        }
        base.push(cat(&["/I", &include]));
        if faults {
            base.push(String::from("/DINCLUDE_DOCTEST_FAULT_INJECTION=1"));
        }
    } else {
        base.push(String::from("-std=c++20"));
        if !windows {
            // The archive ends up in a shared object that rustc loads.
            base.push(String::from("-fPIC"));
        }
        // cargo's "z" (smallest) has no GCC spelling; -Os is the nearest.
        base.push(if opt == "z" {
            String::from("-Os")
        } else {
            cat(&["-O", &opt])
        });
        if debug {
            base.push(String::from("-g"));
        }
        base.push(cat(&["-I", &include]));
        if faults {
            base.push(String::from("-DINCLUDE_DOCTEST_FAULT_INJECTION=1"));
        }
    }
    let (user, user_from) = flag_vars("CXXFLAGS", &triple, &under, kind);
    let mut args = base.clone();
    for flag in &user {
        args.push(flag.clone());
    }
    let mut lto = false;
    if !msvc {
        for flag in &user {
            if flag.starts_with("-flto") {
                lto = true;
            } else if flag == "-fno-lto" {
                lto = false;
            }
        }
        // rustc links the archive with a plain linker, which cannot read
        // LTO objects; coming last, this wins over the user's flags.
        args.push(String::from("-fno-lto"));
    }

    let jobs_limit = match read_env("NUM_JOBS") {
        Some(n) => number(&n).max(1),
        None => 1,
    };
    let obj_dir = out.join("obj");
    if let Err(e) = fs::create_dir_all(&obj_dir) {
        fail(&cat(&[
            "cannot create ",
            &obj_dir.to_string_lossy(),
            ": ",
            &e.to_string(),
        ]));
    }
    let sources = cxx_sources(&root);
    let object_ext = if msvc { "obj" } else { "o" };
    let mut jobs: Vec<Job> = Vec::new();
    for (i, source) in sources.iter().enumerate() {
        let rel = source.strip_prefix(&root).unwrap_or(source);
        let mut name = String::new();
        for c in rel.to_string_lossy().chars() {
            name.push(if c == '/' || c == '\\' { '_' } else { c });
        }
        let object = obj_dir.join(&name).with_extension(object_ext);
        let mut cmd = Command::new(&compiler);
        cmd.args(&args);
        if msvc {
            cmd.arg("/c")
                .arg(source)
                .arg(cat(&["/Fo", &object.to_string_lossy()]));
        } else {
            cmd.arg("-c").arg(source).arg("-o").arg(&object);
        }
        let line = command_line(&cmd);
        jobs.push(Job {
            cmd,
            line,
            source: source.clone(),
            object,
            log: obj_dir.join(&name).with_extension("log"),
            probe: "",
            child: None,
            ok: None,
        });
        if i == 0 {
            start_jobs(&mut jobs, jobs_limit, &cxx_from);
        }
    }
    start_jobs(&mut jobs, jobs_limit, &cxx_from);

    // Everything else overlaps the compile.
    let rustflags = read_env("CARGO_ENCODED_RUSTFLAGS");
    let rustc = read_env("RUSTC").unwrap_or_else(|| String::from("rustc"));
    // Only a nightly or development compiler, or one told to act as one,
    // accepts #![feature]: a stable one is spared the two probes, which on
    // a small machine would take turns with the compilers.
    let version = rustc_version(&rustc);
    let check_cfg = rustc_minor(&version) >= 80;
    if has(&version, "-nightly") || has(&version, "-dev") || read_env("RUSTC_BOOTSTRAP").is_some() {
        probe_job(
            &mut jobs,
            &out,
            &rustc,
            &rustflags,
            "proc_macro_tracked_path",
            "proc_macro::tracked::path(\"p\");",
        );
        probe_job(
            &mut jobs,
            &out,
            &rustc,
            &rustflags,
            "proc_macro_tracked_env",
            "let _ = proc_macro::tracked::env_var(\"p\");",
        );
    }
    let drift = table_drift(&root);
    say(&["cargo:rerun-if-changed=build.rs"]);
    say(&["cargo:rerun-if-changed=rust/idt1.rs"]);
    // Directories: cargo rescans them, so a new or moved file counts too.
    say(&["cargo:rerun-if-changed=src"]);
    say(&["cargo:rerun-if-changed=include"]);
    if lto {
        say(&[
            "cargo:warning=CXXFLAGS asks for LTO; include-doctest compiles its engine with \
               -fno-lto, since rustc links the archive with a linker that cannot read LTO objects",
        ]);
    }
    let (ar, ar_from) = match tool_var("AR", &triple, &under, kind) {
        Some(found) => found,
        None if msvc => (String::from("lib.exe"), String::from("the default")),
        None => (String::from("ar"), String::from("the default")),
    };
    let (arflags, _) = flag_vars("ARFLAGS", &triple, &under, kind);
    let stdlib = match tool_var("CXXSTDLIB", &triple, &under, kind) {
        Some((lib, _)) => lib,
        None if msvc => String::new(),
        None if has(&triple, "apple") || has(&triple, "freebsd") || has(&triple, "openbsd") => {
            String::from("c++")
        }
        None if has(&triple, "android") => String::from("c++_shared"),
        None => String::from("stdc++"),
    };

    let mut paths_ok = false;
    let mut env_ok = false;
    let mut failed = false;
    let mut next = 0;
    loop {
        // Start what the limit allows, then collect one finished job.
        next = start_from(&mut jobs, next, jobs_limit, &cxx_from);
        let queued = next < jobs.len();
        let done = match collect(&mut jobs, queued) {
            Some(done) => done,
            None => break,
        };
        let job = &jobs[done];
        let ok = job.ok == Some(true);
        if job.probe == "proc_macro_tracked_path" {
            paths_ok = ok;
        } else if job.probe == "proc_macro_tracked_env" {
            env_ok = ok;
        } else if ok {
            // Warnings are the compiler's to show; pass them on.
            let log = fs::read(&job.log).unwrap_or_default();
            for line in String::from_utf8_lossy(&log).lines() {
                if has(line, "warning:") {
                    say(&["cargo:warning=", line]);
                }
            }
        } else {
            failed = true;
        }
    }
    if !drift.is_empty() {
        fail(&cat(&[
            "rust/idt1.rs and src/rustc/idt1_host.h disagree on the host table:",
            &drift,
        ]));
    }
    if failed {
        compile_failed(
            &jobs, &compiler, &cxx_from, &base, fixed, &user, &user_from, &obj_dir, msvc,
        );
    }

    let mut objects = Vec::new();
    for job in &jobs {
        if job.probe.is_empty() {
            objects.push(job.object.clone());
        }
    }
    archive(&ar, &ar_from, &arflags, &out, &objects, msvc);
    say(&["cargo:rustc-link-search=native=", &out.to_string_lossy()]);
    say(&["cargo:rustc-link-lib=static=", LIB]);
    if !stdlib.is_empty() {
        say(&["cargo:rustc-link-lib=", &stdlib]);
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

/// Writes one line for cargo.
fn say(parts: &[&str]) {
    let mut line = cat(parts);
    line.push('\n');
    let _ = std::io::stdout().write_all(line.as_bytes());
}

/// Whether `needle` occurs in `hay`; plainer than the generic searchers.
fn has(hay: &str, needle: &str) -> bool {
    find(hay.as_bytes(), needle.as_bytes(), 0) < hay.len()
}

/// Where `needle` first occurs in `hay` at or after `from`; `hay.len()`
/// when it does not.
fn find(hay: &[u8], needle: &[u8], from: usize) -> usize {
    let mut i = from;
    while i + needle.len() <= hay.len() {
        if &hay[i..i + needle.len()] == needle {
            return i;
        }
        i += 1;
    }
    hay.len()
}

/// The text from `from` up to the first byte in `stops` (or the end).
fn until(text: &[u8], from: usize, stops: &[u8]) -> usize {
    let mut i = from;
    while i < text.len() && !stops.contains(&text[i]) {
        i += 1;
    }
    i
}

/// The parameters in the parenthesised list that starts at `open`: their
/// number (the commas at its own depth, plus one) and where the list ends.
fn params(text: &[u8], open: usize) -> (u64, usize) {
    let mut depth = 0;
    let mut count = 1;
    let mut i = open;
    while i < text.len() {
        match text[i] {
            b'(' => depth += 1,
            b')' => {
                depth -= 1;
                if depth == 0 {
                    break;
                }
            }
            b',' if depth == 1 => count += 1,
            _ => {}
        }
        i += 1;
    }
    (count, i)
}

fn text_of(bytes: &[u8]) -> String {
    String::from_utf8_lossy(bytes).into_owned()
}

/// Checks the glue's copy of the function table in rust/idt1.rs against
/// src/rustc/idt1_host.h, the one description of the boundary: the
/// operations in order with their parameter counts, and every code the
/// glue names. Returns each disagreement on a line of its own, or nothing.
/// It runs here, while the compilers run, rather than as constant
/// evaluation in the glue, where reading the header cost a third of the
/// glue's compile.
fn table_drift(root: &Path) -> String {
    const HEADER: &str = "src/rustc/idt1_host.h";
    let header = fs::read(root.join(HEADER)).unwrap_or_default();
    let glue = fs::read(root.join("rust/idt1.rs")).unwrap_or_default();
    let mut problems = String::new();

    // The header: `#define IDT1_NAME value` before the list, then the
    // list's entries, `X(name, return_type, (parameters))`.
    let list = find(&header, b"#define IDT1_HOST_OPERATIONS(X)", 0);
    if list == header.len() {
        return cat(&["\n", HEADER, " has no IDT1_HOST_OPERATIONS list"]);
    }
    let (mut codes, mut values) = (Vec::new(), Vec::new());
    let mut i = 0;
    while i < list {
        let end = until(&header, i, b"\n");
        if header[i..end].starts_with(b"#define IDT1_") {
            let name = until(&header, i + 8, b" (\n");
            let mut v = until(&header, name, b"-0123456789\n");
            let mut value = String::new();
            if header[v] == b'-' {
                value.push('-');
                v += 1;
            }
            let digits = until(&header, v, b"u) \r\n");
            if header[name] == b' ' && digits > v {
                value.push_str(&text_of(&header[v..digits]));
                codes.push(text_of(&header[i + 8..name]));
                values.push(value);
            }
        }
        i = end + 1;
    }
    let (mut ops, mut counts) = (Vec::new(), Vec::new());
    let mut i = list;
    // The list ends at the first line end without a backslash before it
    // (a checkout may end lines with CR LF, which the C++ compiler takes too).
    while i + 3 < header.len()
        && !(header[i] == b'\n' && header[i - 1] != b'\\' && header[i - 2..i] != *b"\\\r")
    {
        if &header[i..i + 3] == b" X(" {
            let name = until(&header, i + 3, b",");
            let (count, end) = params(&header, until(&header, name, b"("));
            ops.push(text_of(&header[i + 3..name]));
            counts.push(count);
            i = end;
        }
        i += 1;
    }

    // The glue: one `name(parameters),` a line in the host_table! list,
    // and `pub(crate) const NAME: TYPE = VALUE;` for each code.
    let start = find(&glue, b"\nhost_table! {", 0);
    if start == glue.len() {
        return String::from("\nrust/idt1.rs has no host_table! list");
    }
    let mut slot = 0;
    let mut i = until(&glue, start + 1, b"\n") + 1;
    while i < glue.len() && glue[i] != b'}' {
        let end = until(&glue, i, b"\n");
        let open = until(&glue, i, b"(");
        if open < end {
            let from = until(&glue, i, b"abcdefghijklmnopqrstuvwxyz_");
            let name = text_of(&glue[from..open]);
            if slot < ops.len() && name != ops[slot] {
                problems.push_str(&cat(&[
                    "\nHostTable.",
                    &name,
                    " is not in the place ",
                    HEADER,
                    " gives it (",
                    &ops[slot],
                    " is there)",
                ]));
            } else if slot < ops.len() && params(&glue, open).0 != counts[slot] {
                problems.push_str(&cat(&[
                    "\nHostTable.",
                    &name,
                    " has another parameter count than in ",
                    HEADER,
                ]));
            }
            slot += 1;
        }
        i = end + 1;
    }
    if slot != ops.len() {
        problems.push_str(&cat(&[
            "\n",
            HEADER,
            " lists another number of operations than HostTable",
        ]));
    }
    let mut i = 0;
    while i < glue.len() {
        let end = until(&glue, i, b"\n");
        if glue[i..end].starts_with(b"pub(crate) const ") {
            let name = cat(&["IDT1_", &text_of(&glue[i + 17..until(&glue, i, b":")])]);
            let value = text_of(&glue[until(&glue, i, b"=") + 2..until(&glue, i, b";")]);
            let mut k = 0;
            while k < codes.len() && codes[k] != name {
                k += 1;
            }
            if k == codes.len() {
                problems.push_str(&cat(&["\n", HEADER, " defines no ", &name]));
            } else if values[k] != value {
                problems.push_str(&cat(&[
                    "\nthe glue gives ",
                    &name,
                    " the value ",
                    &value,
                    ", ",
                    HEADER,
                    " gives it ",
                    &values[k],
                ]));
            }
        }
        i = end + 1;
    }
    problems
}

/// The decimal number at the start of `text`, or 0.
fn number(text: &str) -> usize {
    let mut n: usize = 0;
    for b in text.bytes() {
        if !b.is_ascii_digit() {
            break;
        }
        n = n.saturating_mul(10).saturating_add(usize::from(b - b'0'));
    }
    n
}

/// Concatenates; cheaper to compile than `format!`.
fn cat(parts: &[&str]) -> String {
    let mut s = String::new();
    for part in parts {
        s.push_str(part);
    }
    s
}

/// Reads a variable and tells cargo to rerun when it changes.
fn read_env(name: &str) -> Option<String> {
    say(&["cargo:rerun-if-env-changed=", name]);
    match env::var(name) {
        Ok(value) => Some(value),
        Err(env::VarError::NotPresent) => None,
        Err(env::VarError::NotUnicode(_)) => fail(&cat(&[name, " is not valid UTF-8"])),
    }
}

fn cargo_var(name: &str) -> String {
    match read_env(name) {
        Some(value) => value,
        None => fail(&cat(&[name, " is not set: build.rs runs under cargo"])),
    }
}

/// cc's order for a tool: `NAME_<target>`, `NAME_<target with - and . as
/// _>`, `HOST_NAME` (or `TARGET_NAME` when cross-compiling), `NAME`. The
/// first one set wins; returns its value and name.
fn tool_var(name: &str, triple: &str, under: &str, kind: &str) -> Option<(String, String)> {
    let candidates = [
        cat(&[name, "_", triple]),
        cat(&[name, "_", under]),
        cat(&[kind, "_", name]),
        String::from(name),
    ];
    for var in &candidates {
        if let Some(value) = read_env(var) {
            return Some((value, var.clone()));
        }
    }
    None
}

/// The same variables for flags, all of them: the plainest first, so that
/// the more specific ones come later and win. Returns the flags and the
/// names of the variables that held any.
fn flag_vars(name: &str, triple: &str, under: &str, kind: &str) -> (Vec<String>, String) {
    let candidates = [
        String::from(name),
        cat(&[kind, "_", name]),
        cat(&[name, "_", under]),
        cat(&[name, "_", triple]),
    ];
    let mut flags = Vec::new();
    let mut from = String::new();
    for var in &candidates {
        if let Some(value) = read_env(var) {
            for flag in value.split_whitespace() {
                flags.push(String::from(flag));
            }
            if !from.is_empty() {
                from.push_str(", ");
            }
            from.push_str(var);
        }
    }
    (flags, from)
}

/// Every .cpp directly in src/ (the engine; src/native and the tools are
/// not part of the crate) and in src/rustc/, largest first so that the
/// longest compiles start first.
fn cxx_sources(root: &Path) -> Vec<PathBuf> {
    let mut sources: Vec<PathBuf> = Vec::new();
    let mut sizes: Vec<u64> = Vec::new();
    for dir in &[root.join("src"), root.join("src/rustc")] {
        let entries = match fs::read_dir(dir) {
            Ok(entries) => entries,
            Err(_) => continue,
        };
        for entry in entries.flatten() {
            let path = entry.path();
            if path.extension() != Some("cpp".as_ref()) {
                continue;
            }
            let size = match entry.metadata() {
                Ok(m) => m.len(),
                Err(_) => 0,
            };
            // Insertion sort: largest first, then by name, for builds that
            // do not depend on directory order.
            let mut i = sources.len();
            while i > 0 && (sizes[i - 1] < size || (sizes[i - 1] == size && sources[i - 1] > path))
            {
                i -= 1;
            }
            sources.insert(i, path);
            sizes.insert(i, size);
        }
    }
    if sources.is_empty() {
        fail("no C++ sources found under src/: the package is incomplete");
    }
    sources
}

fn running(jobs: &[Job]) -> usize {
    let mut n = 0;
    for job in jobs {
        if job.child.is_some() {
            n += 1;
        }
    }
    n
}

/// Starts jobs that have not run yet, up to `limit` at once.
fn start_jobs(jobs: &mut [Job], limit: usize, from: &str) {
    start_from(jobs, 0, limit, from);
}

/// Starts jobs from index `next` on while fewer than `limit` run; returns
/// the index of the first job not started.
fn start_from(jobs: &mut [Job], mut next: usize, limit: usize, from: &str) -> usize {
    while next < jobs.len() && (jobs[next].child.is_some() || jobs[next].ok.is_some()) {
        next += 1;
    }
    let mut active = running(jobs);
    while next < jobs.len() && active < limit {
        let job = &mut jobs[next];
        if job.probe.is_empty() {
            // The compiler's output goes to a file: a pipe that nobody
            // reads while the others run would stall a chatty compiler.
            let log = match File::create(&job.log) {
                Ok(log) => log,
                Err(e) => fail(&cat(&[
                    "cannot create ",
                    &job.log.to_string_lossy(),
                    ": ",
                    &e.to_string(),
                ])),
            };
            job.cmd
                .stdin(Stdio::null())
                .stdout(Stdio::null())
                .stderr(log);
        }
        match job.cmd.spawn() {
            Ok(child) => {
                job.child = Some(child);
                active += 1;
            }
            // No rustc to ask: the facility counts as missing.
            Err(_) if !job.probe.is_empty() => job.ok = Some(false),
            Err(e) => {
                let mut message = cat(&[
                    "could not run the C++ compiler `",
                    &job.cmd.get_program().to_string_lossy(),
                    "` (from ",
                    from,
                    "): ",
                    &e.to_string(),
                ]);
                message.push_str("\n\ncommand: ");
                message.push_str(&job.line);
                message.push_str("\n\nhint: ");
                if e.kind() == ErrorKind::NotFound {
                    message.push_str("no such program. ");
                }
                message.push_str(NEEDS);
                message.push('.');
                fail(&message);
            }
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
        for (i, job) in jobs.iter_mut().enumerate() {
            let child = match job.child.as_mut() {
                Some(child) => child,
                None => continue,
            };
            any = true;
            let status = if queued {
                match child.try_wait() {
                    Ok(Some(status)) => status,
                    Ok(None) => continue,
                    Err(e) => fail(&cat(&["waiting for a child process: ", &e.to_string()])),
                }
            } else {
                match child.wait() {
                    Ok(status) => status,
                    Err(e) => fail(&cat(&["waiting for a child process: ", &e.to_string()])),
                }
            };
            job.child = None;
            job.ok = Some(status.success());
            return Some(i);
        }
        if !any {
            return None;
        }
        sleep(Duration::from_millis(2));
    }
}

/// Queues a rustc run that compiles `call` with `feature` enabled: only a
/// nightly compiler has these, and their names may change, so they are
/// tried rather than assumed.
fn probe_job(
    jobs: &mut Vec<Job>,
    out: &Path,
    rustc: &str,
    rustflags: &Option<String>,
    feature: &'static str,
    call: &str,
) {
    let dir = out.join(feature);
    let probe = dir.join("probe.rs");
    let text = cat(&[
        "#![feature(",
        feature,
        ")]\nextern crate proc_macro;\npub fn probe() { ",
        call,
        " }\n",
    ]);
    if fs::create_dir_all(&dir).is_err() || fs::write(&probe, text).is_err() {
        return;
    }
    let mut cmd = Command::new(rustc);
    // Flags such as -Zallow-features must apply to the probe as they will
    // to the crate.
    if let Some(flags) = rustflags {
        for flag in flags.split('\x1f') {
            if !flag.is_empty() {
                cmd.arg(flag);
            }
        }
    }
    cmd.args([
        "--edition=2021",
        "--crate-type=lib",
        "--emit=metadata",
        "--out-dir",
    ])
    .arg(&dir)
    .arg(&probe)
    .stdin(Stdio::null())
    .stdout(Stdio::null())
    .stderr(Stdio::null());
    jobs.push(Job {
        cmd,
        line: String::new(),
        source: probe,
        object: PathBuf::new(),
        log: PathBuf::new(),
        probe: feature,
        child: None,
        ok: None,
    });
}

/// What `rustc -V` says, or nothing when it cannot be run. It runs while
/// the first compilers do, and takes a few milliseconds.
fn rustc_version(rustc: &str) -> String {
    match Command::new(rustc)
        .arg("-V")
        .stdin(Stdio::null())
        .stderr(Stdio::null())
        .output()
    {
        Ok(output) if output.status.success() => text_of(&output.stdout),
        _ => String::new(),
    }
}

/// The minor version in "rustc 1.NN.P (...)", or 0.
fn rustc_minor(text: &str) -> usize {
    match text.strip_prefix("rustc 1.") {
        Some(rest) => number(rest),
        None => 0,
    }
}

/// Reports a failed compile: the compiler's own words and the command line
/// first, then what a quick C++20 check says the cause is.
#[allow(clippy::too_many_arguments)]
fn compile_failed(
    jobs: &[Job],
    compiler: &str,
    from: &str,
    base: &[String],
    fixed: usize,
    user: &[String],
    user_from: &str,
    dir: &Path,
    msvc: bool,
) -> ! {
    let mut message = String::from("the C++ engine failed to compile\n\n");
    let mut first_line = "";
    let mut others = String::new();
    for job in jobs {
        if !job.probe.is_empty() || job.ok != Some(false) {
            continue;
        }
        if first_line.is_empty() {
            // The first failure in full; the others often repeat it.
            first_line = &job.line;
            message.push_str(&job.source.to_string_lossy());
            message.push_str(":\n");
            let log = fs::read(&job.log).unwrap_or_default();
            message.push_str(String::from_utf8_lossy(&log).trim_end());
        } else {
            others.push_str(if others.is_empty() {
                "\n\nalso failed: "
            } else {
                ", "
            });
            others.push_str(&job.source.to_string_lossy());
        }
    }
    message.push_str(&others);
    message.push_str("\n\ncommand: ");
    message.push_str(first_line);
    message.push_str("\n\nhint: ");
    let mut with_user = base.to_vec();
    for flag in user {
        with_user.push(flag.clone());
    }
    if cxx20(compiler, &with_user, dir, msvc) {
        message.push_str(
            "the compiler builds C++20 with these flags, so the fault is in include-doctest \
             or the compiler; please report it with the output above",
        );
    } else if !user.is_empty() && cxx20(compiler, base, dir, msvc) {
        message.push_str("the compiler builds C++20 without the flags from ");
        message.push_str(user_from);
        message.push_str(" but not with them: ");
        blame(&mut message, user);
        // Ours come first, so the user's -std= is the one that counts.
        for flag in user {
            if flag.starts_with("-std=") || flag.starts_with("/std:") {
                message.push_str(" (");
                message.push_str(flag);
                message.push_str(" replaces the C++20 dialect the engine needs)");
                break;
            }
        }
    } else if fixed > 0 && cxx20(compiler, &base[fixed..], dir, msvc) {
        message.push_str("the compiler builds C++20 without the arguments that ");
        message.push_str(from);
        message.push_str(" gives it but not with them: ");
        blame(&mut message, &base[..fixed]);
    } else {
        message.push('`');
        message.push_str(compiler);
        message.push_str("` (from ");
        message.push_str(from);
        message.push_str(") does not compile C++20 (concepts and the C++20 library); ");
        message.push_str(NEEDS);
    }
    fail(&message);
}

fn blame(message: &mut String, flags: &[String]) {
    message.push_str(if flags.len() == 1 { "`" } else { "one of `" });
    for (i, flag) in flags.iter().enumerate() {
        if i > 0 {
            message.push(' ');
        }
        message.push_str(flag);
    }
    message.push_str("` is the cause");
}

/// Whether a few lines that need C++20's language and library compile.
fn cxx20(compiler: &str, args: &[String], dir: &Path, msvc: bool) -> bool {
    let probe = dir.join("cxx20_probe.cpp");
    let text = "#include <concepts>\n#include <string_view>\n\
                template <class T> concept Small = sizeof(T) <= 8;\n\
                constexpr bool f(Small auto x) { return std::string_view(\"ab\").starts_with('a') && x; }\n\
                static_assert(f(1));\n";
    if fs::write(&probe, text).is_err() {
        return false;
    }
    Command::new(compiler)
        .args(args)
        .arg(if msvc { "/Zs" } else { "-fsyntax-only" })
        .arg(&probe)
        .stdin(Stdio::null())
        .stdout(Stdio::null())
        .stderr(Stdio::null())
        .status()
        .map_or(false, |s| s.success())
}

fn archive(ar: &str, from: &str, flags: &[String], out: &Path, objects: &[PathBuf], msvc: bool) {
    // AR may carry fixed arguments too.
    let mut words = ar.split_whitespace();
    let program = words.next().unwrap_or("ar");
    let mut cmd = Command::new(program);
    cmd.args(words).args(flags);
    let path = if msvc {
        let path = out.join(cat(&[LIB, ".lib"]));
        cmd.arg("/nologo")
            .arg(cat(&["/OUT:", &path.to_string_lossy()]));
        path
    } else {
        cmd.arg("crs");
        out.join(cat(&["lib", LIB, ".a"]))
    };
    // ar adds to an existing archive; start afresh.
    let _ = fs::remove_file(&path);
    if !msvc {
        cmd.arg(&path);
    }
    cmd.args(objects).stdin(Stdio::null());
    let line = command_line(&cmd);
    match cmd.output() {
        Ok(output) if output.status.success() => {}
        Ok(output) => {
            let mut message = cat(&[
                "the archiver (from ",
                from,
                ") failed while archiving the C++ engine\n\n",
            ]);
            message.push_str(String::from_utf8_lossy(&output.stderr).trim_end());
            message.push_str("\n\ncommand: ");
            message.push_str(&line);
            fail(&message);
        }
        Err(e) => {
            let mut message = cat(&[
                "could not run the archiver (from ",
                from,
                "): ",
                &e.to_string(),
            ]);
            message.push_str("\n\ncommand: ");
            message.push_str(&line);
            message.push_str("\n\nhint: install binutils, or set AR to an archiver");
            fail(&message);
        }
    }
}

/// The command as a shell would take it, for messages.
fn command_line(cmd: &Command) -> String {
    let mut line = String::new();
    let program = cmd.get_program().to_string_lossy();
    push_word(&mut line, &program);
    for arg in cmd.get_args() {
        line.push(' ');
        push_word(&mut line, &arg.to_string_lossy());
    }
    line
}

fn push_word(line: &mut String, word: &str) {
    let mut plain = !word.is_empty();
    for b in word.bytes() {
        if !b.is_ascii_alphanumeric() && !b"-_=+/.,:@%^".contains(&b) {
            plain = false;
        }
    }
    if plain {
        line.push_str(word);
    } else {
        line.push('\'');
        for c in word.chars() {
            if c == '\'' {
                line.push_str("'\\''");
            } else {
                line.push(c);
            }
        }
        line.push('\'');
    }
}

fn fail(message: &str) -> ! {
    let text = cat(&["error: ", message, "\n"]);
    let _ = std::io::stderr().write_all(text.as_bytes());
    process::exit(1);
}
