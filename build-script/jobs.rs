//! The child processes: the compiles and the rustc probes, at most
//! NUM_JOBS of them at once, without threads (one poll loop).

use std::fs::File;
use std::io::ErrorKind;
use std::path::PathBuf;
use std::process::{Child, Command, Stdio};
use std::thread::sleep;
use std::time::Duration;

use crate::hints;
use crate::tools::fail;

pub struct Job {
    /// The program, then its arguments.
    pub argv: Vec<String>,
    pub source: PathBuf,
    /// Where the compiler's output goes; none for a probe, whose output
    /// nobody reads.
    pub log: Option<PathBuf>,
    /// The rustc feature a probe tries.
    pub probe: Option<&'static str>,
    child: Option<Child>,
    /// Set once the job has finished (or could not start): whether it succeeded.
    pub ok: Option<bool>,
}

impl Job {
    pub fn new(argv: Vec<String>, source: PathBuf, log: Option<PathBuf>) -> Job {
        Job { argv, source, log, probe: None, child: None, ok: None }
    }
}

pub fn command(argv: &[String]) -> Command {
    let mut cmd = Command::new(&argv[0]);
    cmd.args(&argv[1..]).stdin(Stdio::null());
    cmd
}

pub struct Pool {
    pub jobs: Vec<Job>,
    limit: usize,
    /// The first job not started.
    next: usize,
    /// The compiler's variable, for the message when it cannot start.
    from: String,
}

impl Pool {
    pub fn new(limit: usize, from: &str) -> Pool {
        Pool { jobs: Vec::new(), limit: limit.max(1), next: 0, from: from.to_string() }
    }

    /// Starts queued jobs while fewer than the limit run.
    pub fn start(&mut self) {
        let mut running = self.jobs.iter().filter(|job| job.child.is_some()).count();
        while self.next < self.jobs.len() && running < self.limit {
            let job = &mut self.jobs[self.next];
            self.next += 1;
            let mut cmd = command(&job.argv);
            cmd.stdout(Stdio::null());
            match &job.log {
                // A file, not a pipe: a pipe nobody reads while the others
                // run would stall a chatty compiler.
                Some(log) => match File::create(log) {
                    Ok(file) => cmd.stderr(file),
                    Err(e) => fail(&["cannot create ", &log.to_string_lossy(), ": ", &e.to_string()].concat()),
                },
                None => cmd.stderr(Stdio::null()),
            };
            match cmd.spawn() {
                Ok(child) => {
                    job.child = Some(child);
                    running += 1;
                }
                // No rustc to ask: the facility counts as missing.
                Err(_) if job.probe.is_some() => job.ok = Some(false),
                Err(e) => fail(&hints::not_started(&job.argv, &self.from, &e.to_string(), e.kind() == ErrorKind::NotFound)),
            }
        }
    }

    /// Waits for one running job to finish and returns its index; none
    /// when nothing runs. While jobs are queued it polls, so that the slot
    /// any of them frees is refilled at once.
    pub fn finish_one(&mut self) -> Option<usize> {
        let queued = self.next < self.jobs.len();
        loop {
            let mut any = false;
            for (i, job) in self.jobs.iter_mut().enumerate() {
                let child = match &mut job.child {
                    Some(child) => child,
                    None => continue,
                };
                any = true;
                let status = if queued { child.try_wait() } else { child.wait().map(Some) };
                match status {
                    Ok(Some(status)) => {
                        job.child = None;
                        job.ok = Some(status.success());
                        return Some(i);
                    }
                    Ok(None) => {}
                    Err(e) => fail(&["waiting for a child process: ", &e.to_string()].concat()),
                }
            }
            if !any {
                return None;
            }
            sleep(Duration::from_millis(2));
        }
    }
}
