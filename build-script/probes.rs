//! Which of rustc's unstable tracking facilities the compiler offers: only
//! a nightly compiler has them, and their names may change, so each is
//! tried rather than assumed.

use std::fs;
use std::process::Stdio;

use crate::jobs::{command, Job};
use crate::tools::{join, keep, var};

/// Each facility the glue uses when it works: rustc's feature, a call that
/// needs it, and the cfg that tells the glue.
pub const FEATURES: [[&str; 3]; 2] = [
    ["proc_macro_tracked_path", "tracked::path(\"p\")", "include_doctest_tracked_path"],
    ["proc_macro_tracked_env", "tracked::env_var(\"p\")", "include_doctest_tracked_env"],
];

/// rustc and what `rustc -V` says (or nothing when it cannot be run): a few
/// milliseconds, while the first compilers run.
pub fn rustc() -> (&'static str, &'static str) {
    let rustc = var("RUSTC").unwrap_or("rustc");
    let version = match command(&[rustc, "-V"]).stderr(Stdio::null()).output() {
        Ok(out) if out.status.success() => keep(String::from_utf8_lossy(&out.stdout).into_owned()),
        _ => "",
    };
    (rustc, version)
}

/// The minor version in "rustc 1.NN.P (...)", or 0.
pub fn minor(version: &str) -> u32 {
    let rest = version.strip_prefix("rustc 1.").unwrap_or_default();
    rest.split('.').next().and_then(|n| n.parse().ok()).unwrap_or(0)
}

/// The probes worth running: only a nightly or development compiler, or
/// one told to act as one, accepts #![feature], and a stable one is spared
/// probes that on a small machine would take turns with the compilers.
pub fn probes(rustc: &'static str, version: &str, out: &str) -> Vec<Job> {
    let nightly = version.contains("-nightly") || version.contains("-dev");
    if !nightly && var("RUSTC_BOOTSTRAP").is_none() {
        return Vec::new();
    }
    // Flags such as -Zallow-features must apply to the probes as they will
    // to the crate.
    let flags = var("CARGO_ENCODED_RUSTFLAGS").unwrap_or_default();
    let mut jobs = Vec::new();
    for &[feature, call, _] in &FEATURES {
        let dir = join(out, feature);
        let probe = join(dir, "probe.rs");
        let text = ["#![feature(", feature, ")]\nextern crate proc_macro;\n"].concat();
        let text = [&text, "pub fn probe() { let _ = proc_macro::", call, "; }\n"].concat();
        if fs::create_dir_all(dir).is_err() || fs::write(probe, text).is_err() {
            continue;
        }
        let mut argv = vec![rustc];
        for flag in flags.split('\x1f') {
            if !flag.is_empty() {
                argv.push(flag);
            }
        }
        argv.extend_from_slice(&["--edition=2021", "--crate-type=lib", "--emit=metadata"]);
        argv.extend_from_slice(&["--out-dir", dir, probe]);
        let mut job = Job::new(argv, probe, None);
        job.probe = Some(feature);
        jobs.push(job);
    }
    jobs
}
