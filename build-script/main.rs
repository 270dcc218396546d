//! Compiles the C++ engine into a static archive in OUT_DIR and probes
//! which tracking facilities rustc offers. With the `cli` feature it also
//! compiles the command-line tool, which only the `include-doctest` binary
//! links, so that the macro's users never compile it.
//!
//! Every user of a crate documented with the macro compiles and runs this
//! script cold, so it keeps to what measured to matter there: the
//! compilers start before any other work is done, and there are no threads
//! and no formatting machinery (`format!` and its kin cost a sixth of the
//! script's compile; text is joined with `concat` and `push_str`).

mod hints;
mod jobs;
mod probes;
mod sources;
mod tools;

use std::fs;

use jobs::{command, Job, Pool};
use tools::{cargo_var, cat, fail, include_flag, join, say, var, Compiler, Target, Tool};

const LIB: &str = "include_doctest_engine";

fn main() {
    let root = cargo_var("CARGO_MANIFEST_DIR");
    let out = cargo_var("OUT_DIR");
    let target = Target::from_cargo();
    let cc = Compiler::new(&target, join(root, "include"));
    let limit = var("NUM_JOBS").and_then(|n| n.parse().ok()).unwrap_or(1).max(1);
    let cli = var("CARGO_FEATURE_CLI").is_some();
    let obj_dir = join(out, "obj");
    if let Err(e) = fs::create_dir_all(obj_dir) {
        fail(&["cannot create ", obj_dir, ": ", &e.to_string()]);
    }

    let unity = if limit <= sources::UNITY_JOBS { limit } else { 0 };
    let mut pool = Pool::new(limit, cc.tool.from);
    for source in sources::engine(root, out, unity) {
        queue(&mut pool, &cc, &[], source, obj_dir);
        // The first compile starts before any other work.
        pool.start();
    }
    let engine = pool.jobs.len();
    cli_jobs(cli, root, &cc, obj_dir, &mut pool);

    // Everything else overlaps the compiles.
    let (rustc, version) = probes::rustc();
    pool.jobs.extend(probes::probes(rustc, version, out));
    // Directories: cargo rescans them, so a new or moved file counts too.
    for dir in &["build-script", "src", "include", if cli { "tools" } else { "" }] {
        if !dir.is_empty() {
            say(&["cargo:rerun-if-changed=", dir]);
        }
    }
    if cc.lto_overridden() {
        say(&[
            "cargo:warning=CXXFLAGS asks for LTO; include-doctest compiles its engine with \
               -fno-lto, since rustc links the archive with a linker that cannot read LTO objects",
        ]);
    }
    let ar = Tool::find(&target, "AR", if cc.msvc { "lib.exe" } else { "ar" });
    let (arflags, _) = target.flags("ARFLAGS");
    let stdlib = target.stdlib();

    let (mut features, mut failed) = (Vec::new(), false);
    pool.start();
    while let Some(done) = pool.finish_one() {
        match (done.probe, done.ok == Some(true)) {
            (Some(feature), true) => features.push(feature),
            (Some(_), false) => {}
            (None, true) => pass_warnings(done),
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
    let (engine_objects, tool_objects) = objects.split_at(engine);
    let lib = archive(&ar, &arflags, out, engine_objects, cc.msvc);
    say(&["cargo:rustc-link-search=native=", out]);
    say(&["cargo:rustc-link-lib=static=", LIB]);
    if let Some(stdlib) = stdlib {
        say(&["cargo:rustc-link-lib=", stdlib]);
    }
    if cli {
        // A binary gets none of the library target's libraries.
        for object in tool_objects {
            say(&["cargo:rustc-link-arg-bins=", object]);
        }
        say(&["cargo:rustc-link-arg-bins=", lib]);
        if let Some(stdlib) = stdlib {
            say(&["cargo:rustc-link-arg-bins=-l", stdlib]);
        }
    }
    for &[feature, _, cfg] in &probes::FEATURES {
        // Declared only to a toolchain that checks cfgs (1.80 on), since
        // older cargo warns about the directive; single-colon forms, since
        // the double-colon syntax needs cargo 1.77.
        if probes::minor(version) >= 80 {
            say(&["cargo:rustc-check-cfg=cfg(", cfg, ")"]);
        }
        if features.contains(&feature) {
            say(&["cargo:rustc-cfg=", cfg]);
        }
    }
}

/// Queues the compile of `source`, its object named after it.
fn queue(
    pool: &mut Pool,
    cc: &Compiler,
    extra: &[&'static str],
    source: sources::Source,
    dir: &str,
) {
    let object = join(dir, &[source.name, if cc.msvc { ".obj" } else { ".o" }].concat());
    let argv = cc.argv(extra, source.path, object);
    pool.jobs.push(Job::new(argv, source.path, Some(object)));
}

/// Queues the command-line tool's compiles (the native host and tools/)
/// when it is wanted.
fn cli_jobs(cli: bool, root: &str, cc: &Compiler, dir: &str, pool: &mut Pool) {
    if !cli {
        return;
    }
    let (native, mut found) = (join(join(root, "src"), "native"), Vec::new());
    sources::cpp_files(root, native, "", &mut found);
    sources::cpp_files(root, join(root, "tools"), "", &mut found);
    let version = ["INCLUDE_DOCTEST_VERSION=\"", cargo_var("CARGO_PKG_VERSION"), "\""].concat();
    let extra = [
        include_flag(cc.msvc, join(native, "include")),
        include_flag(cc.msvc, join(root, "src")),
        cat(&[if cc.msvc { "/D" } else { "-D" }, &version]),
    ];
    for mut source in found {
        source.name = cat(&["cli_", source.name]);
        queue(pool, cc, &extra, source, dir);
    }
}

/// Passes the compiler's warnings on to cargo (its notes would be noise).
fn pass_warnings(job: &Job) {
    let log = job.log.as_ref().and_then(|log| fs::read(log).ok()).unwrap_or_default();
    for line in String::from_utf8_lossy(&log).lines() {
        if line.contains("warning:") {
            say(&["cargo:warning=", line]);
        }
    }
}

/// Archives the objects afresh (ar adds to an existing archive); returns
/// the archive's path.
fn archive(ar: &Tool, flags: &[&str], out: &str, objects: &[&str], msvc: bool) -> &'static str {
    let mut argv = ar.argv();
    argv.extend_from_slice(flags);
    let path = join(out, &if msvc { [LIB, ".lib"].concat() } else { ["lib", LIB, ".a"].concat() });
    if msvc {
        argv.extend_from_slice(&["/nologo", cat(&["/OUT:", path])]);
    } else {
        argv.extend_from_slice(&["crs", path]);
    }
    argv.extend_from_slice(objects);
    let _ = fs::remove_file(path);
    match command(&argv).output() {
        Ok(output) if output.status.success() => path,
        Ok(output) => fail(&[&hints::archive_failed(ar, &argv, Ok(&output.stderr))]),
        Err(e) => fail(&[&hints::archive_failed(ar, &argv, Err(e))]),
    }
}
