//! Compiles the C++ engine with the system's C++ compiler and archives it
//! into OUT_DIR; probes whether the compiler offers tracked paths.
//!
//! No crate, no network, no CMake: only `std::process::Command`. The
//! compiler and its flags are looked up the way the cc crate does for a
//! host build, since a procedural macro always runs on the host.

use std::env;
use std::ffi::OsString;
use std::fs;
use std::io::{self, ErrorKind};
use std::path::{Path, PathBuf};
use std::process::{self, Command, Output, Stdio};
use std::thread;

const LIB: &str = "include_doctest_engine";

fn main() {
    let root = PathBuf::from(env::var_os("CARGO_MANIFEST_DIR").expect("set by cargo"));
    let out = PathBuf::from(env::var_os("OUT_DIR").expect("set by cargo"));
    let triple = env::var("TARGET").expect("set by cargo");

    println!("cargo:rerun-if-changed=build.rs");
    // The probe is a rustc run of its own: let it overlap the C++ compile.
    let tracked_path = {
        let out = out.clone();
        std::thread::spawn(move || {
            (
                rustc_has(
                    &out,
                    "proc_macro_tracked_path",
                    "proc_macro::tracked::path(\"probe\");",
                ),
                rustc_has(
                    &out,
                    "proc_macro_tracked_env",
                    "let _ = proc_macro::tracked::env_var(\"probe\");",
                ),
            )
        })
    };
    let (cxx, cxx_from) =
        lookup(&triple, "CXX").unwrap_or_else(|| ("c++".into(), "default".into()));
    let (flags, _) = lookup(&triple, "CXXFLAGS").unwrap_or_default();
    let (ar, _) = lookup(&triple, "AR").unwrap_or_else(|| ("ar".into(), "default".into()));
    // Test builds only: compiles in INCLUDE_DOCTEST_FAULT, which makes the
    // engine throw or a callback fail at expansion time (src/rustc/).
    let fault_injection = read_env("INCLUDE_DOCTEST_FAULT_INJECTION").is_some_and(|v| v == "1");

    // CXX may carry a wrapper or fixed arguments ("ccache g++"), as with cc.
    let mut cxx_words = cxx.split_whitespace().map(String::from);
    let compiler = cxx_words.next().unwrap_or_else(|| "c++".into());
    let mut args: Vec<String> = cxx_words.collect();
    // A proc macro is a shared object: without -fPIC the link fails.
    args.extend(["-std=c++20", "-fPIC", "-O2"].map(String::from));
    args.push(format!("-I{}", root.join("include").display()));
    if fault_injection {
        args.push("-DINCLUDE_DOCTEST_FAULT_INJECTION=1".into());
    }
    // The user's flags come last so that they can override ours.
    args.extend(flags.split_whitespace().map(String::from));

    generate_host_table(&root, &out);
    let sources = cxx_sources(&root);
    for header in headers(&root) {
        println!("cargo:rerun-if-changed={}", header.display());
    }
    for source in &sources {
        println!("cargo:rerun-if-changed={}", source.display());
    }

    let obj_dir = out.join("obj");
    fs::create_dir_all(&obj_dir).expect("create OUT_DIR/obj");
    let objects = compile_all(&compiler, &cxx_from, &args, &sources, &root, &obj_dir);

    let archive = out.join(format!("lib{LIB}.a"));
    // ar appends to an existing archive; start afresh.
    let _ = fs::remove_file(&archive);
    let status = Command::new(&ar)
        .arg("crs")
        .arg(&archive)
        .args(&objects)
        .status();
    match status {
        Ok(s) if s.success() => {}
        Ok(s) => fail(&format!(
            "`{ar} crs` failed ({s}) while archiving the C++ engine"
        )),
        Err(e) => fail(&format!(
            "could not run the archiver `{ar}`: {e}; install binutils or set AR to an archiver"
        )),
    }

    println!("cargo:rustc-link-search=native={}", out.display());
    println!("cargo:rustc-link-lib=static={LIB}");
    let stdlib = match read_env("CXXSTDLIB") {
        Some(lib) => lib,
        None => match env::var("CARGO_CFG_TARGET_OS").as_deref() {
            Ok("macos" | "ios" | "freebsd" | "openbsd") => "c++".into(),
            _ => "stdc++".into(),
        },
    };
    if !stdlib.is_empty() {
        println!("cargo:rustc-link-lib={stdlib}");
    }

    println!("cargo::rustc-check-cfg=cfg(include_doctest_tracked_path)");
    println!("cargo::rustc-check-cfg=cfg(include_doctest_tracked_env)");
    let (path, env) = tracked_path.join().unwrap_or((false, false));
    if path {
        println!("cargo::rustc-cfg=include_doctest_tracked_path");
    }
    if env {
        println!("cargo::rustc-cfg=include_doctest_tracked_env");
    }
}

/// Reads a variable and tells cargo to rerun when it changes.
fn read_env(name: &str) -> Option<String> {
    println!("cargo:rerun-if-env-changed={name}");
    env::var(name).ok()
}

/// The cc crate's order for a host build: `NAME_<triple>`, the same with
/// underscores, `HOST_NAME`, `NAME`. Returns the value and where it came from.
fn lookup(triple: &str, name: &str) -> Option<(String, String)> {
    let candidates = [
        format!("{name}_{triple}"),
        format!("{name}_{}", triple.replace('-', "_")),
        format!("HOST_{name}"),
        name.to_string(),
    ];
    candidates
        .into_iter()
        .find_map(|var| read_env(&var).map(|value| (value, var)))
}

/// Every .cpp directly in src/ (the engine; src/native and the tools are not
/// part of the crate) and in src/rustc/, sorted so builds are reproducible.
fn cxx_sources(root: &Path) -> Vec<PathBuf> {
    let mut files = files_with(&root.join("src"), &["cpp"]);
    files.extend(files_with(&root.join("src/rustc"), &["cpp"]));
    if files.is_empty() {
        fail("no C++ sources found under src/: the package is incomplete");
    }
    files
}

fn headers(root: &Path) -> Vec<PathBuf> {
    let mut files = Vec::new();
    let mut dirs = vec![root.join("include/include_doctest")];
    while let Some(dir) = dirs.pop() {
        if let Ok(entries) = fs::read_dir(&dir) {
            dirs.extend(
                entries
                    .filter_map(|e| e.ok().map(|e| e.path()))
                    .filter(|p| p.is_dir()),
            );
        }
        files.extend(files_with(&dir, &["hpp", "h"]));
    }
    files.extend(files_with(&root.join("src"), &["hpp", "h"]));
    files.extend(files_with(&root.join("src/rustc"), &["hpp", "h"]));
    files
}

fn files_with(dir: &Path, extensions: &[&str]) -> Vec<PathBuf> {
    let Ok(entries) = fs::read_dir(dir) else {
        return Vec::new();
    };
    let mut files: Vec<PathBuf> = entries
        .filter_map(|e| e.ok().map(|e| e.path()))
        .filter(|p| p.is_file())
        .filter(|p| {
            p.extension()
                .and_then(|e| e.to_str())
                .is_some_and(|e| extensions.contains(&e))
        })
        .collect();
    files.sort();
    files
}

/// Compiles every source on its own thread; the engine is a handful of
/// files, so one thread each keeps a cold build at the cost of the slowest.
fn compile_all(
    compiler: &str,
    from: &str,
    args: &[String],
    sources: &[PathBuf],
    root: &Path,
    obj_dir: &Path,
) -> Vec<PathBuf> {
    let jobs: Vec<(PathBuf, thread::JoinHandle<io::Result<Output>>)> = sources
        .iter()
        .map(|source| {
            let rel = source.strip_prefix(root).unwrap_or(source);
            let name = rel
                .with_extension("o")
                .to_string_lossy()
                .replace(['/', '\\'], "_");
            let object = obj_dir.join(name);
            let mut cmd = Command::new(compiler);
            cmd.args(args).arg("-c").arg(source).arg("-o").arg(&object);
            cmd.stdin(Stdio::null());
            (object, thread::spawn(move || cmd.output()))
        })
        .collect();

    let mut objects = Vec::new();
    let mut errors = String::new();
    for ((object, job), source) in jobs.into_iter().zip(sources) {
        match job.join().expect("compiler thread panicked") {
            Ok(output) if output.status.success() => {
                // Warnings are the compiler's to show; pass them on.
                print_warnings(&output.stderr);
                objects.push(object);
            }
            Ok(output) => {
                errors.push_str(&format!("--- {} ---\n", source.display()));
                errors.push_str(&String::from_utf8_lossy(&output.stderr));
            }
            Err(e) if e.kind() == ErrorKind::NotFound => fail(&format!(
                "no C++ compiler found: `{compiler}` (from {from}) does not exist. \
                 include-doctest compiles its C++20 engine at build time; install g++ 11 or \
                 clang 13 or newer (Debian: `apt-get install g++`), or set CXX to a C++ compiler"
            )),
            Err(e) => fail(&format!(
                "could not run the C++ compiler `{compiler}` (from {from}): {e}"
            )),
        }
    }
    if !errors.is_empty() {
        if !supports_cxx20(compiler, args, obj_dir) {
            fail(&format!(
                "the C++ compiler `{compiler}` (from {from}) does not support C++20 \
                 (concepts and the C++20 library) with the flags `{}`. include-doctest needs \
                 g++ 11 or clang 13 or newer; install one and set CXX to it, and check CXXFLAGS \
                 for a -std= that overrides -std=c++20.\n{errors}",
                args.join(" ")
            ));
        }
        fail(&format!(
            "the C++ engine failed to compile with `{compiler}` (from {from}):\n{errors}"
        ));
    }
    objects
}

fn print_warnings(stderr: &[u8]) {
    for line in String::from_utf8_lossy(stderr)
        .lines()
        .filter(|l| l.contains("warning:"))
    {
        println!("cargo:warning={line}");
    }
}

/// Asked only after a failed build, to tell an old compiler from a broken
/// source: compiles a few lines that need C++20's language and library.
fn supports_cxx20(compiler: &str, args: &[String], dir: &Path) -> bool {
    let probe = dir.join("cxx20_probe.cpp");
    let text = "#include <concepts>\n#include <string_view>\n\
                template <class T> concept Small = sizeof(T) <= 8;\n\
                constexpr bool f(Small auto x) { return std::string_view(\"ab\").starts_with('a') && x; }\n\
                static_assert(f(1));\n";
    if fs::write(&probe, text).is_err() {
        return true;
    }
    Command::new(compiler)
        .args(args)
        .arg("-fsyntax-only")
        .arg(&probe)
        .stdin(Stdio::null())
        .stdout(Stdio::null())
        .stderr(Stdio::null())
        .status()
        .is_ok_and(|s| s.success())
}

/// Whether `proc_macro::tracked::path` compiles: only a nightly compiler has
/// it, and its name may change, so it is tried rather than assumed.
fn rustc_has(out: &Path, feature: &str, call: &str) -> bool {
    let rustc = env::var_os("RUSTC").unwrap_or_else(|| OsString::from("rustc"));
    let dir = out.join(feature);
    if fs::create_dir_all(&dir).is_err() {
        return false;
    }
    let probe = dir.join("probe.rs");
    let text =
        format!("#![feature({feature})]\nextern crate proc_macro;\npub fn probe() {{ {call} }}\n");
    if fs::write(&probe, text).is_err() {
        return false;
    }
    let mut cmd = Command::new(rustc);
    // Flags such as -Zallow-features must apply to the probe as they will
    // to the crate.
    if let Ok(flags) = env::var("CARGO_ENCODED_RUSTFLAGS") {
        cmd.args(flags.split('\x1f').filter(|f| !f.is_empty()));
    }
    cmd.args([
        "--edition=2021",
        "--crate-type=lib",
        "--crate-name=include_doctest_probe",
    ])
    .arg("--emit=metadata")
    .arg("--out-dir")
    .arg(&dir)
    .arg(&probe)
    .stdin(Stdio::null())
    .stdout(Stdio::null())
    .stderr(Stdio::null());
    cmd.status().is_ok_and(|s| s.success())
}

fn fail(message: &str) -> ! {
    eprintln!("error: {message}");
    process::exit(1);
}

/// Writes OUT_DIR/idt1_host.rs, the Rust copy of the C function table and
/// its codes, from src/rustc/idt1_host.h: the header is the one description
/// of the boundary, so the two languages cannot disagree on a slot.
fn generate_host_table(root: &Path, out: &Path) {
    let header = root.join("src/rustc/idt1_host.h");
    let text = match fs::read_to_string(&header) {
        Ok(text) => text,
        Err(e) => fail(&format!("cannot read {}: {}", header.display(), e)),
    };
    let mut rust = String::from("// Generated by build.rs from src/rustc/idt1_host.h.\n");
    for line in text.lines() {
        let mut words = line.split_whitespace();
        if words.next() != Some("#define") {
            continue;
        }
        let name = words.next().unwrap_or("");
        let value = words.next().unwrap_or("");
        let value = value.trim_start_matches('(').trim_end_matches(')');
        let value = value.strip_suffix('u').unwrap_or(value);
        let short = match name.strip_prefix("IDT1_") {
            Some(short) if words.next().is_none() => short,
            _ => continue,
        };
        if value.parse::<i64>().is_err() {
            continue;
        }
        let ty = if short == "OK" || short == "ERROR" {
            "Status"
        } else {
            "u32"
        };
        rust.push_str("pub(crate) const ");
        rust.push_str(short);
        rust.push_str(": ");
        rust.push_str(ty);
        rust.push_str(" = ");
        rust.push_str(value);
        rust.push_str(";\n");
    }

    // The list: from its #define to the first line that does not continue.
    let start = match text.find("#define IDT1_HOST_OPERATIONS(X)") {
        Some(start) => start,
        None => fail("src/rustc/idt1_host.h has no IDT1_HOST_OPERATIONS list"),
    };
    let mut list = String::new();
    for line in text[start..].lines().skip(1) {
        match line.trim_end().strip_suffix('\\') {
            Some(part) => list.push_str(part),
            None => {
                list.push_str(line);
                break;
            }
        }
        list.push(' ');
    }
    let list = strip_comments(&list);

    rust.push_str(
        "\n/// `struct idt1_host_table`.\n#[repr(C)]\npub(crate) struct HostTable {\n    \
         pub(crate) size: u32,\n    pub(crate) version: u32,\n    pub(crate) ctx: *mut c_void,\n",
    );
    let mut count = 0usize;
    let mut rest = list.as_str();
    while let Some(at) = rest.find("X(") {
        // X(name, return_type, (parameters)): up to the matching parenthesis.
        rest = &rest[at + 2..];
        let mut depth = 1;
        let mut end = rest.len();
        for (i, c) in rest.char_indices() {
            match c {
                '(' => depth += 1,
                ')' => depth -= 1,
                _ => {}
            }
            if depth == 0 {
                end = i;
                break;
            }
        }
        let entry = &rest[..end];
        rest = &rest[end..];
        let mut parts = entry.splitn(3, ',');
        let name = parts.next().unwrap_or("").trim();
        let ret = parts.next().unwrap_or("").trim();
        let params = parts.next().unwrap_or("").trim();
        let params = params
            .strip_prefix('(')
            .and_then(|p| p.strip_suffix(')'))
            .unwrap_or_else(|| fail("idt1_host.h: an operation's parameters lack parentheses"));
        rust.push_str("    pub(crate) ");
        rust.push_str(name);
        rust.push_str(": extern \"C\" fn(");
        for (i, param) in params.split(',').enumerate() {
            if i > 0 {
                rust.push_str(", ");
            }
            rust.push_str(rust_type(param));
        }
        rust.push_str(") -> ");
        rust.push_str(rust_type(ret));
        rust.push_str(",\n");
        count += 1;
    }
    if count == 0 {
        fail("src/rustc/idt1_host.h: IDT1_HOST_OPERATIONS lists no operation");
    }
    rust.push_str(
        "}\n\n// Two u32, the context and one pointer per operation, as in the header.\n",
    );
    rust.push_str("const _: () = assert!(std::mem::size_of::<HostTable>() == 8 + ");
    rust.push_str(&(count + 1).to_string());
    rust.push_str(" * std::mem::size_of::<*const c_void>());\n");
    let path = out.join("idt1_host.rs");
    if let Err(e) = fs::write(&path, rust) {
        fail(&format!("cannot write {}: {}", path.display(), e));
    }
}

fn strip_comments(text: &str) -> String {
    let mut out = String::new();
    let mut rest = text;
    while let Some(open) = rest.find("/*") {
        out.push_str(&rest[..open]);
        rest = match rest[open + 2..].find("*/") {
            Some(close) => &rest[open + 2 + close + 2..],
            None => "",
        };
    }
    out.push_str(rest);
    out
}

/// The C types the table uses, as Rust spells them; a parameter is a type
/// followed by its name.
fn rust_type(c: &str) -> &'static str {
    let c = c.trim();
    let ty = match c.rfind(|ch: char| ch == '*' || ch.is_whitespace()) {
        // "void* ctx" -> "void*"; a bare return type has no name.
        Some(at) if !c.ends_with('*') && c.contains(' ') => c[..=at].trim(),
        _ => c,
    };
    match ty.replace(' ', "").as_str() {
        "idt1_status" => "Status",
        "void*" => "*mut c_void",
        "constchar*" => "*const c_char",
        "idt1_handle" | "uint32_t" => "u32",
        "idt1_handle*" | "uint32_t*" => "*mut u32",
        "size_t" => "usize",
        "idt1_sink" => "Sink",
        other => fail(&format!(
            "src/rustc/idt1_host.h: build.rs has no Rust type for `{other}`"
        )),
    }
}
