//! Compiles the C++ engine (and, for the `cli` feature, the command-line tool
//! that only the binary links) and probes rustc's tracking facilities. Every
//! user compiles and runs this script cold: the compilers start before any
//! other work, and there are no threads and no formatting machinery
//! (`format!` and its kin cost a sixth of the script's compile).

mod hints;
mod jobs;
mod sources;
mod tools;

use jobs::{command, Job, Pool};
use std::fs;
use tools::{cargo_var, cat, fail, include_flag, join, say, var, Compiler, Target, Text, Tool};

const LIB: &str = "include_doctest_engine";

fn main() {
    let (root, out) = (cargo_var("CARGO_MANIFEST_DIR"), cargo_var("OUT_DIR"));
    let target = Target::from_cargo();
    let cc = Compiler::new(&target, join(root, "include"));
    let limit = var("NUM_JOBS").and_then(|n| n.parse().ok()).unwrap_or(1).max(1);
    let cli = var("CARGO_FEATURE_CLI").is_some();
    let obj_dir = join(out, "obj");
    if let Err(e) = fs::create_dir_all(obj_dir) {
        fail(&["cannot create ", obj_dir, ": ", &e.to_string()]);
    }
    let mut pool = Pool { jobs: Vec::new(), limit, running: 0, next: 0, from: cc.tool.from };
    for source in sources::engine(root, out, limit) {
        // Each compile starts as soon as it is queued.
        queue(&mut pool, &cc, &[], source, obj_dir);
        pool.start();
    }
    let engine = pool.jobs.len();
    if cli {
        let (native, mut found) = (join(join(root, "src"), "native"), Vec::new());
        sources::cpp_files(root, native, "", &mut found);
        sources::cpp_files(root, join(root, "tools"), "", &mut found);
        let version = ["INCLUDE_DOCTEST_VERSION=\"", cargo_var("CARGO_PKG_VERSION"), "\""];
        let extra = [
            include_flag(cc.msvc, join(native, "include")),
            include_flag(cc.msvc, join(root, "src")),
            cat(&[if cc.msvc { "/D" } else { "-D" }, &version.concat()]),
        ];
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
    let (mut features, mut failed) = (Vec::new(), false);
    pool.start();
    while let Some(done) = pool.finish_one() {
        match (done.probe, done.ok) {
            (Some(feature), true) => features.push(feature),
            (Some(_), false) => {}
            // The compiler's warnings go on to cargo; its notes would be noise.
            (None, true) => {
                for line in done.log().lines() {
                    if line.contains("warning:") {
                        say(&["cargo:warning=", line]);
                    }
                }
            }
            (None, false) => failed = true,
        }
        pool.start();
    }
    if failed {
        fail(&[&hints::compile_failed(&pool.jobs, &cc, obj_dir)]);
    }

    let mut objects = Vec::new();
    for job in &pool.jobs {
        objects.extend(job.object);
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
    jobs::declare(version, &features);
}

fn queue(pool: &mut Pool, cc: &Compiler, extra: &[Text], source: sources::Source, dir: &str) {
    let object = join(dir, &[source.name, if cc.msvc { ".obj" } else { ".o" }].concat());
    let argv = cc.argv(extra, source.path, object);
    pool.jobs.push(Job::new(argv, source.path, Some(object), None));
}

/// Archives the objects afresh, since ar adds to an existing archive.
fn archive(ar: &Tool, flags: &[&str], out: &str, objects: &[&str], msvc: bool) -> Text {
    let path = join(out, &if msvc { [LIB, ".lib"].concat() } else { ["lib", LIB, ".a"].concat() });
    let out_flags = if msvc { ["/nologo", cat(&["/OUT:", path])] } else { ["crs", path] };
    let argv = [&ar.argv[..], flags, &out_flags, objects].concat();
    let _ = fs::remove_file(path);
    match command(&argv).output() {
        Ok(output) if output.status.success() => path,
        output => fail(&[&hints::archive_failed(ar, &argv, output)]),
    }
}
