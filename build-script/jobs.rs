//! The child processes, compiles and rustc probes, at most NUM_JOBS of
//! them at once and without threads: one loop polls them.

use std::fs::File;
use std::mem::ManuallyDrop;
use std::process::{Child, Command, Stdio};
use std::thread::sleep;
use std::time::Duration;

use crate::hints;
use crate::tools::{cat, fail};

pub struct Job {
    /// The program, then its arguments.
    pub argv: Vec<&'static str>,
    pub source: &'static str,
    /// What a compile writes; none for a probe.
    pub object: Option<&'static str>,
    /// Where the compiler's output goes (a probe's is not read).
    pub log: Option<&'static str>,
    /// The rustc feature a probe tries.
    pub probe: Option<&'static str>,
    child: Option<Child>,
    /// Set once the job has finished (or could not start): whether it succeeded.
    pub ok: Option<bool>,
}

impl Job {
    pub fn new(argv: Vec<&'static str>, source: &'static str, object: Option<&'static str>) -> Job {
        let log = object.map(|object| cat(&[object, ".log"]));
        Job { argv, source, object, log, probe: None, child: None, ok: None }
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
    limit: usize,
    /// The first job not started.
    next: usize,
    /// The compiler's variable, for the message when it cannot start.
    from: &'static str,
}

impl Pool {
    pub fn new(limit: usize, from: &'static str) -> Pool {
        Pool { jobs: Vec::new(), limit, next: 0, from }
    }

    /// Starts queued jobs while fewer than the limit run.
    pub fn start(&mut self) {
        let mut running = 0;
        for job in &self.jobs {
            running += job.child.is_some() as usize;
        }
        while self.next < self.jobs.len() && running < self.limit {
            let job = &mut self.jobs[self.next];
            self.next += 1;
            let mut cmd = command(&job.argv);
            // A file, not a pipe: a pipe nobody reads while the others run
            // would stall a chatty compiler.
            let log = match &job.log {
                Some(log) => File::create(log)
                    .unwrap_or_else(|e| fail(&["cannot create ", log, ": ", &e.to_string()]))
                    .into(),
                None => Stdio::null(),
            };
            match cmd.stdout(Stdio::null()).stderr(log).spawn() {
                Ok(child) => {
                    job.child = Some(child);
                    running += 1;
                }
                // No rustc to ask: the facility counts as missing.
                Err(_) if job.probe.is_some() => job.ok = Some(false),
                Err(e) => fail(&[hints::not_started(&job.argv, self.from, &e)]),
            }
        }
    }

    /// Waits for a running job to finish and returns it; none when nothing
    /// runs. It polls, so that the slot any job frees is refilled at once.
    pub fn finish_one(&mut self) -> Option<&Job> {
        loop {
            let mut running = false;
            for i in 0..self.jobs.len() {
                let child = match &mut self.jobs[i].child {
                    Some(child) => child,
                    None => continue,
                };
                running = true;
                match child.try_wait() {
                    Ok(None) => {}
                    Ok(Some(status)) => {
                        self.jobs[i].ok = Some(status.success());
                        self.jobs[i].child = None;
                        return Some(&self.jobs[i]);
                    }
                    Err(e) => fail(&["waiting for a child process: ", &e.to_string()]),
                }
            }
            if !running {
                return None;
            }
            sleep(Duration::from_millis(2));
        }
    }
}

/// Whether a command runs and succeeds, its output unread.
pub fn succeeds(argv: &[&str]) -> bool {
    let status = command(argv).stdout(Stdio::null()).stderr(Stdio::null()).status();
    status.map_or(false, |status| status.success())
}
