//! The child processes, compiles and rustc probes, at most NUM_JOBS of
//! them at once and without threads: one loop polls them.

use crate::hints;
use crate::tools::{cat, fail, join, keep, say, var, Text};
use std::fs::{self, File};
use std::process::{Child, Command, Stdio};
use std::{mem::ManuallyDrop, thread::sleep, time::Duration};

pub struct Job {
    pub argv: Vec<Text>,
    pub source: Text,
    /// A compile's object and output; a probe has neither.
    pub object: Option<Text>,
    log: Option<Text>,
    /// The rustc feature a probe tries.
    pub probe: Option<Text>,
    child: Option<Child>,
    /// Whether the job ran and succeeded, once it has finished.
    pub ok: bool,
}

impl Job {
    pub fn new(argv: Vec<Text>, source: Text, object: Option<Text>, probe: Option<Text>) -> Job {
        let log = object.map(|object| cat(&[object, ".log"]));
        Job { argv, source, object, log, probe, child: None, ok: false }
    }

    pub fn log(&self) -> String {
        let log = self.log.and_then(|log| fs::read(log).ok()).unwrap_or_default();
        String::from_utf8_lossy(&log).into_owned()
    }
}

/// A command with no input, never dropped: the script soon exits, and a
/// `Command`'s drop code (its environment map) costs a tenth of its compile.
pub fn command(argv: &[&str]) -> ManuallyDrop<Command> {
    let mut cmd = ManuallyDrop::new(Command::new(argv[0]));
    cmd.args(&argv[1..]).stdin(Stdio::null());
    cmd
}

pub struct Pool {
    pub jobs: Vec<Job>,
    pub limit: usize,
    pub running: usize,
    /// The first job not started.
    pub next: usize,
    /// The compiler's variable, for the message when it cannot start.
    pub from: Text,
}

impl Pool {
    pub fn start(&mut self) {
        while self.next < self.jobs.len() && self.running < self.limit {
            let job = &mut self.jobs[self.next];
            self.next += 1;
            // A file, not a pipe: a pipe nobody reads while the others run
            // would stall a chatty compiler.
            let log = match job.log {
                Some(log) => File::create(log)
                    .unwrap_or_else(|e| fail(&["cannot create ", log, ": ", &e.to_string()]))
                    .into(),
                None => Stdio::null(),
            };
            match command(&job.argv).stdout(Stdio::null()).stderr(log).spawn() {
                Ok(child) => job.child = Some(child),
                // No rustc to ask: the facility counts as missing.
                Err(_) if job.probe.is_some() => continue,
                Err(e) => fail(&[hints::not_started(&job.argv, self.from, &e)]),
            }
            self.running += 1;
        }
    }

    /// Waits for a running job to finish and returns it; none when nothing
    /// runs. It polls, so that the slot any job frees is refilled at once.
    pub fn finish_one(&mut self) -> Option<&Job> {
        while self.running > 0 {
            for i in 0..self.jobs.len() {
                let job = &mut self.jobs[i];
                let status = match job.child.as_mut().map(|child| child.try_wait()) {
                    Some(Ok(Some(status))) => status,
                    Some(Err(e)) => fail(&["waiting for a child process: ", &e.to_string()]),
                    _ => continue,
                };
                (job.ok, job.child) = (status.success(), None);
                self.running -= 1;
                return Some(&self.jobs[i]);
            }
            sleep(Duration::from_millis(2));
        }
        None
    }
}

/// The rustc facilities the glue uses, tried since only nightly has them and
/// their names may change: the feature, a call that needs it, the glue's cfg.
const FEATURES: [[&str; 3]; 2] = [
    ["proc_macro_tracked_path", "tracked::path(\"p\")", "include_doctest_tracked_path"],
    ["proc_macro_tracked_env", "tracked::env_var(\"p\")", "include_doctest_tracked_env"],
];

/// Queues the probes worth running (only a nightly or development rustc, or
/// one told to act as one, takes #![feature]; on a small machine probes take
/// turns with the compiles) and returns what `rustc -V` says, or nothing.
pub fn probes(out: &str, jobs: &mut Vec<Job>) -> Text {
    let rustc = var("RUSTC").unwrap_or("rustc");
    let version = match command(&[rustc, "-V"]).stderr(Stdio::null()).output() {
        Ok(out) if out.status.success() => keep(String::from_utf8_lossy(&out.stdout).into_owned()),
        _ => "",
    };
    let nightly = version.contains("-nightly") || version.contains("-dev");
    if !nightly && var("RUSTC_BOOTSTRAP").is_none() {
        return version;
    }
    // Flags such as -Zallow-features apply to the probes as to the crate.
    let flags = var("CARGO_ENCODED_RUSTFLAGS").unwrap_or_default();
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
        jobs.push(Job::new(argv, probe, None, Some(feature)));
    }
    version
}

/// Tells the glue which facilities work. The cfgs are declared only to a
/// toolchain that checks them (1.80 on), since older cargo warns about the
/// directive; single-colon forms, since the double-colon syntax needs 1.77.
pub fn declare(version: &str, features: &[Text]) {
    let rest = version.strip_prefix("rustc 1.").unwrap_or_default();
    let minor: u32 = rest.split('.').next().and_then(|n| n.parse().ok()).unwrap_or(0);
    for &[feature, _, cfg] in &FEATURES {
        if minor >= 80 {
            say(&["cargo:rustc-check-cfg=cfg(", cfg, ")"]);
        }
        if features.contains(&feature) {
            say(&["cargo:rustc-cfg=", cfg]);
        }
    }
}
