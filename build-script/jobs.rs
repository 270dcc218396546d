//! The child processes, compiles and rustc probes, at most NUM_JOBS of
//! them at once and without threads: one loop polls them.

use crate::hints;
use crate::tools::{cat, fail, join, keep, mentions, say, var, Text};
use std::process::{Child, Command, Stdio};
use std::{fs, fs::File, mem::ManuallyDrop, thread::sleep, time::Duration};

/// A compile, logged beside its object, or a probe of a rustc feature.
pub struct Job {
    pub argv: Vec<Text>,
    pub source: Text,
    pub object: Option<Text>,
    log: Option<Text>,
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

    pub fn log(&self) -> Text {
        let log = self.log.and_then(|log| fs::read(log).ok()).unwrap_or_default();
        keep(String::from_utf8_lossy(&log).into_owned())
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
    /// Starts jobs while fewer than `limit` run; with `wait`, polls until all
    /// are done, so that a slot that frees is refilled at once.
    pub fn run(&mut self, wait: bool) {
        loop {
            while self.next < self.jobs.len() && self.running < self.limit {
                let job = &mut self.jobs[self.next];
                self.next += 1;
                // A file: a pipe nobody reads would stall a chatty compiler.
                let log = match job.log.map(|log| (log, File::create(log))) {
                    Some((_, Ok(file))) => file.into(),
                    Some((log, Err(e))) => fail(&["cannot create ", log, ": ", &e.to_string()]),
                    None => Stdio::null(),
                };
                match command(&job.argv).stdout(Stdio::null()).stderr(log).spawn() {
                    Ok(child) => (job.child, self.running) = (Some(child), self.running + 1),
                    // No rustc to ask: the facility counts as missing.
                    Err(_) if job.probe.is_some() => {}
                    Err(e) => fail(&[hints::not_started(&job.argv, self.from, &e)]),
                }
            }
            if !wait || self.running == 0 {
                return;
            }
            sleep(Duration::from_millis(2));
            for job in &mut self.jobs {
                match job.child.as_mut().map(Child::try_wait) {
                    Some(Ok(Some(status))) => (job.ok, job.child) = (status.success(), None),
                    Some(Err(e)) => fail(&["waiting for a child process: ", &e.to_string()]),
                    _ => continue,
                }
                self.running -= 1;
            }
        }
    }
}

/// The rustc facilities the glue uses, tried since only nightly has them and
/// their names may change: the feature, a call that needs it, the glue's cfg.
const FEATURES: [[&str; 3]; 2] = [
    ["proc_macro_tracked_path", "tracked::path(\"p\")", "include_doctest_tracked_path"],
    ["proc_macro_tracked_env", "tracked::env_var(\"p\")", "include_doctest_tracked_env"],
];

/// Queues the probes worth running (only a nightly or development rustc, or
/// one told to act as one, takes #![feature]) and returns `rustc -V`'s line.
pub fn probes(out: &str, jobs: &mut Vec<Job>) -> Text {
    let rustc = var("RUSTC").unwrap_or("rustc");
    let version = match command(&[rustc, "-V"]).stderr(Stdio::null()).output() {
        Ok(out) if out.status.success() => keep(String::from_utf8_lossy(&out.stdout).into_owned()),
        _ => "",
    };
    let nightly = mentions(version, "nightly") || mentions(version, "dev");
    if !nightly && var("RUSTC_BOOTSTRAP").is_none() {
        return version;
    }
    // Flags such as -Zallow-features apply to the probes as to the crate.
    let (mut rustc_argv, flags) = (vec![rustc], var("CARGO_ENCODED_RUSTFLAGS").unwrap_or_default());
    rustc_argv.extend(flags.split('\x1f').filter(|flag| !flag.is_empty()));
    rustc_argv.extend_from_slice(&["--edition=2021", "--crate-type=lib", "--emit=metadata"]);
    for &[feature, call, _] in &FEATURES {
        let (dir, head) = (join(out, feature), cat(&["#![feature(", feature, ")]\n"]));
        let (probe, call) = (join(dir, "probe.rs"), cat(&["proc_macro::", call, "; }\n"]));
        let text = cat(&[head, "extern crate proc_macro;\npub fn probe() { let _ = ", call]);
        if fs::create_dir_all(dir).is_ok() && fs::write(probe, text).is_ok() {
            let argv = [&rustc_argv[..], &["--out-dir", dir, probe]].concat();
            jobs.push(Job::new(argv, probe, None, Some(feature)));
        }
    }
    version
}

/// Tells the glue which facilities work. The cfgs are declared only to a
/// toolchain that checks them (1.80 on), since older cargo warns about the
/// directive; single-colon forms, since the double-colon syntax needs 1.77.
pub fn declare(version: &str, jobs: &[Job]) {
    let minor = version.strip_prefix("rustc 1.").unwrap_or_default().split('.').next();
    let checked = matches!(minor.map(str::parse::<usize>), Some(Ok(80..)));
    for &[feature, _, cfg] in &FEATURES {
        if checked {
            say(&["cargo:rustc-check-cfg=cfg(", cfg, ")"]);
        }
        if jobs.iter().any(|job| job.ok && job.probe == Some(feature)) {
            say(&["cargo:rustc-cfg=", cfg]);
        }
    }
}
