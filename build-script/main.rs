//! Compiles the C++ engine (and, for the `cli` feature, the command-line tool that only the
//! binary links) and probes rustc's tracking facilities. Every user compiles and runs this script
//! cold: the compilers start first; no threads, no `format!` (a sixth of the script's compile).

mod hints;
mod jobs;
mod sources;
mod tools;

use jobs::{command, Job, Pool};
use std::fs;
use tools::{cargo_var, cat, fail, join, say, var, Compiler, Target, Text, Tool};

const LIB: &str = "include_doctest_engine";

fn main() {
    let (root, out) = (cargo_var("CARGO_MANIFEST_DIR"), cargo_var("OUT_DIR"));
    let target = Target::from_cargo();
    let cc = Compiler::new(&target, join(root, "include"));
    let limit = var("NUM_JOBS").map_or(1, |n| n.parse().unwrap_or(1)).max(1);
    let cli = var("CARGO_FEATURE_CLI").is_some();
    let obj_dir = join(out, "obj");
    if let Err(e) = fs::create_dir_all(obj_dir) {
        fail(&["cannot create ", obj_dir, ": ", &e.to_string()]);
    }
    let mut pool = Pool { jobs: Vec::new(), limit, running: 0, next: 0, from: cc.tool.from };
    for source in sources::engine(root, out, limit) {
        // Each compile starts as soon as it is queued.
        queue(&mut pool, &cc, &[], source, obj_dir);
        pool.run(false);
    }
    let engine = pool.jobs.len();
    if cli {
        let (src, mut found) = (join(root, "src"), Vec::new());
        let native = join(src, "native");
        sources::cpp_files(root, native, "", &mut found);
        sources::cpp_files(root, join(root, "tools"), "", &mut found);
        let (define, include) = if cc.msvc { ("/D", "/I") } else { ("-D", "-I") };
        let version = [define, "INCLUDE_DOCTEST_VERSION=\"", cargo_var("CARGO_PKG_VERSION"), "\""];
        let extra = [cat(&[include, join(native, "include")]), cat(&[include, src]), cat(&version)];
        for mut source in found {
            source.name = cat(&["cli_", source.name]);
            queue(&mut pool, &cc, &extra, source, obj_dir);
        }
    }
    // Everything else overlaps the compiles.
    let version = jobs::probes(out, &mut pool.jobs);
    // Directories: cargo rescans them, so a new or moved file counts too.
    let dirs = ["build-script", "src", "include", "tools"];
    for dir in &dirs[..3 + cli as usize] {
        say(&["cargo:rerun-if-changed=", dir]);
    }
    let ar = target.tool("AR", if cc.msvc { "lib.exe" } else { "ar" });
    let (arflags, _) = target.flags("ARFLAGS");
    let stdlib = target.stdlib();
    pool.run(true);
    // In queue order, so that the archive and the report do not vary.
    let (mut objects, mut others, mut first) = (Vec::new(), Vec::new(), None);
    for job in &pool.jobs {
        match (job.object, job.ok) {
            (None, _) => {}
            // A compile's warnings ("a.cpp:1:2: warning: x") go on; notes are noise.
            (Some(object), true) => {
                objects.push(object);
                for line in job.log().lines() {
                    if line.match_indices(':').any(|(i, _)| line[..i].ends_with("warning")) {
                        say(&["cargo:warning=", line]);
                    }
                }
            }
            (Some(_), false) if first.is_none() => first = Some(job),
            (Some(_), false) => others.push(job.source),
        }
    }
    if let Some(first) = first {
        fail(&[hints::compile_failed(first, &others, &cc, obj_dir)]);
    }
    let lib = archive(&ar, &arflags, out, &objects[..engine], cc.msvc);
    say(&["cargo:rustc-link-search=native=", out]);
    say(&["cargo:rustc-link-lib=static=", LIB]);
    if let Some(stdlib) = stdlib {
        say(&["cargo:rustc-link-lib=", stdlib]);
    }
    // A binary gets none of the library target's libraries.
    if cli {
        objects.push(lib);
        objects.extend(stdlib.map(|stdlib| cat(&["-l", stdlib])));
        for arg in &objects[engine..] {
            say(&["cargo:rustc-link-arg-bins=", arg]);
        }
    }
    jobs::declare(version, &pool.jobs);
}

fn queue(pool: &mut Pool, cc: &Compiler, extra: &[Text], source: sources::Source, dir: &str) {
    let object = join(dir, cat(&[source.name, if cc.msvc { ".obj" } else { ".o" }]));
    let argv = cc.argv(extra, source.path, object);
    pool.jobs.push(Job::new(argv, source.path, Some(object), None));
}

/// Archives the objects afresh, since ar adds to an existing archive.
fn archive(ar: &Tool, flags: &[&str], out: &str, objects: &[&str], msvc: bool) -> Text {
    let path = join(out, if msvc { cat(&[LIB, ".lib"]) } else { cat(&["lib", LIB, ".a"]) });
    let out_flags = if msvc { ["/nologo", cat(&["/OUT:", path])] } else { ["crs", path] };
    let argv = [&ar.argv[..], flags, &out_flags, objects].concat();
    // GNU ar loads each linker plugin it finds (LLVM's in 35 ms), which objects built with
    // -fno-lto never need; an ar that knows no --plugin fails at once and runs as given.
    let quick = [&ar.argv[..], &["--plugin=/dev/null"], &argv[ar.argv.len()..]].concat();
    let _ = fs::remove_file(path);
    if !msvc && hints::succeeds(&quick) {
        return path;
    }
    match command(&argv).output() {
        Ok(output) if output.status.success() => path,
        output => fail(&[hints::archive_failed(ar.from, &argv, output)]),
    }
}
