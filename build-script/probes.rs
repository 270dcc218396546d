//! Which of rustc's unstable tracking facilities the compiler offers: only
//! a nightly compiler has them, and their names may change, so each is
//! tried rather than assumed.

use std::fs;
use std::path::Path;
use std::process::Stdio;

use crate::jobs::{command, Job};
use crate::tools::var;

/// The features the glue uses when they work, the call that tries each,
/// and the cfg that tells the glue.
pub const FEATURES: [(&str, &str, &str); 2] = [
    ("proc_macro_tracked_path", "proc_macro::tracked::path(\"p\");", "include_doctest_tracked_path"),
    ("proc_macro_tracked_env", "let _ = proc_macro::tracked::env_var(\"p\");", "include_doctest_tracked_env"),
];

pub struct Rustc {
    program: String,
    version: String,
}

impl Rustc {
    /// What `rustc -V` says, or nothing when it cannot be run. It runs
    /// while the first compilers do, and takes a few milliseconds.
    pub fn find() -> Rustc {
        let program = var("RUSTC").unwrap_or_else(|| "rustc".to_string());
        let argv = [program.clone(), "-V".to_string()];
        let version = match command(&argv).stderr(Stdio::null()).output() {
            Ok(output) if output.status.success() => String::from_utf8_lossy(&output.stdout).into_owned(),
            _ => String::new(),
        };
        Rustc { program, version }
    }

    /// The minor version in "rustc 1.NN.P (...)", or 0.
    pub fn minor(&self) -> u32 {
        let rest = self.version.strip_prefix("rustc 1.").unwrap_or("");
        rest.split('.').next().and_then(|n| n.parse().ok()).unwrap_or(0)
    }

    /// Only a nightly or development compiler, or one told to act as one,
    /// accepts #![feature]: a stable one is spared the probes, which on a
    /// small machine would take turns with the compilers.
    pub fn may_have_features(&self) -> bool {
        self.version.contains("-nightly") || self.version.contains("-dev") || var("RUSTC_BOOTSTRAP").is_some()
    }

    /// A rustc run that compiles `call` with `feature` enabled.
    pub fn probe(&self, out: &Path, feature: &'static str, call: &str) -> Option<Job> {
        let dir = out.join(feature);
        let probe = dir.join("probe.rs");
        let text = ["#![feature(", feature, ")]\nextern crate proc_macro;\npub fn probe() { ", call, " }\n"];
        if fs::create_dir_all(&dir).is_err() || fs::write(&probe, text.concat()).is_err() {
            return None;
        }
        let mut argv = vec![self.program.clone()];
        // Flags such as -Zallow-features must apply to the probe as they
        // will to the crate.
        if let Some(flags) = var("CARGO_ENCODED_RUSTFLAGS") {
            argv.extend(flags.split('\x1f').filter(|f| !f.is_empty()).map(String::from));
        }
        for arg in ["--edition=2021", "--crate-type=lib", "--emit=metadata", "--out-dir"] {
            argv.push(arg.to_string());
        }
        argv.push(dir.to_string_lossy().into_owned());
        argv.push(probe.to_string_lossy().into_owned());
        let mut job = Job::new(argv, probe, None);
        job.probe = Some(feature);
        Some(job)
    }
}
