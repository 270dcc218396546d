//! The child processes, compiles and rustc probes, at most NUM_JOBS of
//! them at once and without threads: one loop polls them.

use std::fs::{self, File};
use std::mem::ManuallyDrop;
use std::process::{Child, Command, Stdio};
use std::thread::sleep;
use std::time::Duration;

use crate::hints;
use crate::tools::{cat, fail, join, keep, say, var, Text};

pub struct Job {
    /// The program, then its arguments.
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

    /// What the compiler said.
    pub fn log(&self) -> String {
        let log = self.log.and_then(|log| fs::read(log).ok()).unwrap_or_default();
        String::from_utf8_lossy(&log).into_owned()
    }
}

/// A command with no input. It is never dropped: the script soon exits, and
/// a `Command`'s drop code (its environment map) costs a tenth of the
/// script's compile.
pub fn command(argv: &[&str]) -> ManuallyDrop<Command> {
    let mut cmd = ManuallyDrop::new(Command::new(argv[0]));
    cmd.args(&argv[1..]).stdin(Stdio::null());
    cmd
}

pub struct Pool {
    pub jobs: Vec<Job>,
    pub limit: usize,
    /// The first job not started.
    pub next: usize,
    /// The compiler's variable, for the message when it cannot start.
    pub from: Text,
}

impl Pool {
    /// Starts queued jobs while fewer than the limit run.
    pub fn start(&mut self) {
        let mut running = 0;
        for job in &self.jobs {
            running += job.child.is_some() as usize;
        }
        while self.next < self.jobs.len() && running < self.limit {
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
            running += 1;
        }
    }

    /// Waits for a running job to finish and returns it; none when nothing
    /// runs. It polls, so that the slot any job frees is refilled at once.
    pub fn finish_one(&mut self) -> Option<&Job> {
        while self.jobs.iter().any(|job| job.child.is_some()) {
            for i in 0..self.jobs.len() {
                let job = &mut self.jobs[i];
                let status = match job.child.as_mut().map(|child| child.try_wait()) {
                    Some(Ok(Some(status))) => status,
                    Some(Err(e)) => fail(&["waiting for a child process: ", &e.to_string()]),
                    _ => continue,
                };
                (job.ok, job.child) = (status.success(), None);
                return Some(&self.jobs[i]);
            }
            sleep(Duration::from_millis(2));
        }
        None
    }
}

/// Each rustc facility the glue uses when it works (only a nightly compiler
/// has them, and their names may change, so each is tried): the feature, a
/// call that needs it, and the cfg that tells the glue.
const FEATURES: [[&str; 3]; 2] = [
    ["proc_macro_tracked_path", "tracked::path(\"p\")", "include_doctest_tracked_path"],
    ["proc_macro_tracked_env", "tracked::env_var(\"p\")", "include_doctest_tracked_env"],
];

/// What `rustc -V` says (a few milliseconds while the first compilers run;
/// empty when it cannot run), and the probes worth running: only a nightly
/// or development compiler, or one told to act as one, accepts #![feature],
/// and a stable one is spared probes that would take turns with the compiles.
pub fn probes(out: &str) -> (Text, Vec<Job>) {
    let rustc = var("RUSTC").unwrap_or("rustc");
    let version = match command(&[rustc, "-V"]).stderr(Stdio::null()).output() {
        Ok(out) if out.status.success() => keep(String::from_utf8_lossy(&out.stdout).into_owned()),
        _ => "",
    };
    let mut jobs = Vec::new();
    let nightly = version.contains("-nightly") || version.contains("-dev");
    if !nightly && var("RUSTC_BOOTSTRAP").is_none() {
        return (version, jobs);
    }
    // Flags such as -Zallow-features apply to the probes as to the crate.
    let flags = var("CARGO_ENCODED_RUSTFLAGS").unwrap_or_default();
    for &[feature, call, _] in &FEATURES {
        let (dir, head) =
            (join(out, feature), "\nextern crate proc_macro;\npub fn probe() { let _ = ");
        let probe = join(dir, "probe.rs");
        let text = ["#![feature(", feature, ")]", head, "proc_macro::", call, "; }\n"].concat();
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
    (version, jobs)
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
