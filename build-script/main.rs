//! Compiles the C++ engine into a static archive in OUT_DIR and probes
//! which tracking facilities rustc offers. With the `cli` feature it also
//! compiles the command-line tool, which only the `include-doctest` binary
//! links, so that the macro's users never compile it.
//!
//! Every user of a crate documented with the macro compiles and runs this
//! script cold, and two things measured to matter there: the compilers
//! start before any other work is done, and the script uses no threads and
//! no formatting machinery (`format!` and the like cost a sixth of its
//! compile; strings are joined with `concat` and `push_str`).

mod hints;
mod jobs;
mod probes;
mod sources;
mod tools;

use std::fs;
use std::path::{Path, PathBuf};

use jobs::{command, Job, Pool};
use tools::{cargo_var, fail, say, var, Compiler, Target, Tool};

const LIB: &str = "include_doctest_engine";

fn main() {
    let root = PathBuf::from(cargo_var("CARGO_MANIFEST_DIR"));
    let out = PathBuf::from(cargo_var("OUT_DIR"));
    let target = Target::from_cargo();
    let msvc = target.msvc;
    let opt = cargo_var("OPT_LEVEL");
    let debug = var("DEBUG").map_or(false, |v| v != "false" && v != "0" && v != "none");
    let (user, user_from) = target.flags("CXXFLAGS");
    let cc = Compiler {
        tool: Tool::find(&target, "CXX", if msvc { "cl.exe" } else { "c++" }),
        base: tools::base_flags(&target, &opt, debug, &root.join("include")),
        user,
        user_from,
        msvc,
    };
    let limit = var("NUM_JOBS").and_then(|n| n.parse().ok()).unwrap_or(1).max(1);
    let cli = var("CARGO_FEATURE_CLI").is_some();

    let obj_dir = out.join("obj");
    if let Err(e) = fs::create_dir_all(&obj_dir) {
        fail(&["cannot create ", &obj_dir.to_string_lossy(), ": ", &e.to_string()].concat());
    }
    let ext = if msvc { "obj" } else { "o" };
    let unity = if limit <= sources::UNITY_JOBS { limit } else { 0 };
    let mut pool = Pool::new(limit, &cc.tool.from);
    for source in sources::engine(&root, &out, unity) {
        let object = obj_dir.join([&source.name, ".", ext].concat());
        let argv = cc.argv(&[], &source.path, &object);
        pool.jobs.push(Job::new(argv, source.path, Some(obj_dir.join([&source.name, ".log"].concat()))));
        // The first compile starts before any other work.
        pool.start();
    }
    let engine_jobs = pool.jobs.len();
    let mut tool_objects = Vec::new();
    if cli {
        tool_objects = cli_jobs(&root, &cc, &obj_dir, ext, &mut pool);
    }

    // Everything else overlaps the compiles.
    let rustc = probes::Rustc::find();
    if rustc.may_have_features() {
        for (feature, call, _) in probes::FEATURES {
            pool.jobs.extend(rustc.probe(&out, feature, call));
        }
    }
    // Directories: cargo rescans them, so a new or moved file counts too.
    say(&["cargo:rerun-if-changed=build-script\ncargo:rerun-if-changed=src\ncargo:rerun-if-changed=include"]);
    if cli {
        say(&["cargo:rerun-if-changed=tools"]);
    }
    if !msvc && tools::wants_lto(&cc.user) {
        say(&[
            "cargo:warning=CXXFLAGS asks for LTO; include-doctest compiles its engine with \
               -fno-lto, since rustc links the archive with a linker that cannot read LTO objects",
        ]);
    }
    let ar = Tool::find(&target, "AR", if msvc { "lib.exe" } else { "ar" });
    let (arflags, _) = target.flags("ARFLAGS");
    let stdlib = target.stdlib();

    let mut features = Vec::new();
    let mut failed = false;
    loop {
        pool.start();
        let done = match pool.finish_one() {
            Some(done) => &pool.jobs[done],
            None => break,
        };
        match (done.probe, done.ok == Some(true)) {
            (Some(feature), true) => features.push(feature),
            (Some(_), false) => {}
            (None, true) => pass_warnings(done),
            (None, false) => failed = true,
        }
    }
    if failed {
        fail(&hints::compile_failed(&pool.jobs, &cc, &obj_dir));
    }

    let objects = pool.jobs[..engine_jobs].iter().map(|job| object_of(&job.argv, msvc));
    let lib = archive(&ar, &arflags, &out, objects.collect(), msvc);
    say(&["cargo:rustc-link-search=native=", &out.to_string_lossy()]);
    say(&["cargo:rustc-link-lib=static=", LIB]);
    if let Some(stdlib) = &stdlib {
        say(&["cargo:rustc-link-lib=", stdlib]);
    }
    if cli {
        // The binary is not linked with the library target's libraries.
        for object in tool_objects.iter().chain([&lib]) {
            say(&["cargo:rustc-link-arg-bins=", object]);
        }
        if let Some(stdlib) = &stdlib {
            say(&["cargo:rustc-link-arg-bins=-l", stdlib]);
        }
    }
    // Declared only to a toolchain that checks cfgs (1.80 on), since older
    // cargo warns about the directive; single-colon forms, since the
    // double-colon syntax needs cargo 1.77.
    for (feature, _, cfg) in probes::FEATURES {
        if rustc.minor() >= 80 {
            say(&["cargo:rustc-check-cfg=cfg(", cfg, ")"]);
        }
        if features.contains(&feature) {
            say(&["cargo:rustc-cfg=", cfg]);
        }
    }
}

/// Queues the command-line tool's compiles (the native host and tools/);
/// returns their objects.
fn cli_jobs(root: &Path, cc: &Compiler, obj_dir: &Path, ext: &str, pool: &mut Pool) -> Vec<String> {
    let mut found = Vec::new();
    sources::cpp_files(root, &root.join("src").join("native"), None, &mut found);
    sources::cpp_files(root, &root.join("tools"), None, &mut found);
    found.sort();
    let include = if cc.msvc { "/I" } else { "-I" };
    let define = if cc.msvc { "/D" } else { "-D" };
    let mut extra = Vec::new();
    for dir in [root.join("src").join("native").join("include"), root.join("src")] {
        extra.push([include, &dir.to_string_lossy()].concat());
    }
    extra.push([define, "INCLUDE_DOCTEST_VERSION=\"", &cargo_var("CARGO_PKG_VERSION"), "\""].concat());
    let mut objects = Vec::new();
    for source in found {
        let name = ["cli_", &source.name].concat();
        let object = obj_dir.join([&name, ".", ext].concat());
        let argv = cc.argv(&extra, &source.path, &object);
        objects.push(object.to_string_lossy().into_owned());
        pool.jobs.push(Job::new(argv, source.path, Some(obj_dir.join([&name, ".log"].concat()))));
    }
    objects
}

/// The object a compile command writes.
fn object_of(argv: &[String], msvc: bool) -> String {
    let last = &argv[argv.len() - 1];
    if msvc { last["/Fo".len()..].to_string() } else { last.clone() }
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

/// Archives the objects afresh; returns the archive's path.
fn archive(ar: &Tool, flags: &[String], out: &Path, objects: Vec<String>, msvc: bool) -> String {
    let mut argv = ar.argv();
    argv.extend_from_slice(flags);
    let path;
    if msvc {
        path = out.join([LIB, ".lib"].concat()).to_string_lossy().into_owned();
        argv.push("/nologo".to_string());
        argv.push(["/OUT:", &path].concat());
    } else {
        path = out.join(["lib", LIB, ".a"].concat()).to_string_lossy().into_owned();
        argv.push("crs".to_string());
        argv.push(path.clone());
    }
    argv.extend(objects);
    // ar adds to an existing archive.
    let _ = fs::remove_file(&path);
    match command(&argv).output() {
        Ok(output) if output.status.success() => path,
        Ok(output) => fail(&hints::archive_failed(ar, &argv, Ok(String::from_utf8_lossy(&output.stderr).into_owned()))),
        Err(e) => fail(&hints::archive_failed(ar, &argv, Err(e.to_string()))),
    }
}
