//! What a failed build says: the tool's words, the command line, then a hint
//! found by compiling the failed file again without the user's flags.

use crate::jobs::{command, Job};
use crate::tools::{cat, join, Compiler, Text, Tool};
use std::fs;
use std::io::{self, ErrorKind};
use std::process::{Output, Stdio};

const NEEDS: &str = "include-doctest compiles its C++20 engine at build time and needs \
                     g++ 11 or clang 13 or newer (Debian: `apt-get install g++`); set CXX \
                     to choose the compiler";

/// The command as a shell would take it, each argument quoted as needed.
fn command_line(argv: &[&str]) -> String {
    let mut line = String::from("\n\ncommand:");
    for arg in argv {
        let plain = |c: char| c.is_ascii_alphanumeric() || "-_=+/.,:@%^".contains(c);
        if !arg.is_empty() && arg.chars().all(plain) {
            line.push_str(&[" ", arg].concat());
        } else {
            line.push_str(&[" '", &arg.replace('\'', "'\\''"), "'"].concat());
        }
    }
    line
}

/// "`-x` is the cause", or "one of `-x`, `-y` is the cause".
fn blame(args: &[&str]) -> String {
    let head = if args.len() == 1 { "`" } else { "one of `" };
    [head, &args.join("`, `"), "` is the cause"].concat()
}

pub fn not_started(argv: &[&str], from: &str, e: &io::Error) -> Text {
    let head = ["could not run the C++ compiler `", argv[0], "` (from ", from, "): "].concat();
    let missing = if e.kind() == ErrorKind::NotFound { "no such program. " } else { "" };
    cat(&[&head, &e.to_string(), &command_line(argv), "\n\nhint: ", missing, NEEDS, "."])
}

/// `output` is what the failed archiver said, or why it could not run.
pub fn archive_failed(ar: &Tool, argv: &[&str], output: io::Result<Output>) -> String {
    let command = command_line(argv);
    match output {
        Ok(output) => {
            let head = ["the archiver (from ", ar.from, ") failed while archiving the C++ engine"];
            let words = String::from_utf8_lossy(&output.stderr);
            [&head.concat(), "\n\n", words.trim_end(), &command].concat()
        }
        Err(e) => {
            let head = ["could not run the archiver (from ", ar.from, "): ", &e.to_string()];
            [&head.concat(), &command, "\n\nhint: install binutils, or set AR to an archiver"]
                .concat()
        }
    }
}

fn succeeds(argv: &[&str]) -> bool {
    let status = command(argv).stdout(Stdio::null()).stderr(Stdio::null()).status();
    status.map_or(false, |status| status.success())
}

/// The report of a failed compile; `jobs` holds at least one failure.
pub fn compile_failed(jobs: &[Job], cc: &Compiler, dir: &str) -> String {
    let mut failed = Vec::new();
    for job in jobs {
        if job.probe.is_none() && !job.ok {
            failed.push(job);
        }
    }
    // The first failure in full; the others often repeat it.
    let (first, log) = (failed[0], failed[0].log());
    let head = ["the C++ engine failed to compile\n\n", first.source, ":\n", log.trim_end()];
    let mut text = head.concat();
    for (i, job) in failed[1..].iter().enumerate() {
        text.push_str(if i == 0 { "\n\nalso failed: " } else { ", " });
        text.push_str(job.source);
    }
    text.push_str(&[&command_line(&first.argv), "\n\nhint: "].concat());

    // The failed command again without the user's flags, then also without
    // the tool's fixed arguments.
    let (program, fixed) = (cc.tool.argv[0], &cc.tool.argv[1..]);
    let ours = cc.tool.argv.len() + cc.base.len();
    let mut no_user = first.argv.clone();
    no_user.drain(ours..ours + cc.user.len());
    let mut neither = no_user.clone();
    neither.drain(1..1 + fixed.len());
    let probe = join(dir, "cxx20_probe.cpp");
    if !cc.user.is_empty() && succeeds(&no_user) {
        let head = ["the compiler builds the engine without the flags from ", cc.user_from];
        text += &[&head.concat(), " but not with them: ", &blame(&cc.user)].concat();
        // Ours come first, so the user's -std= is the one that counts.
        let dialect = cc.user.iter().find(|f| f.starts_with("-std=") || f.starts_with("/std:"));
        if let Some(flag) = dialect {
            text += &[" (", flag, " replaces the C++20 dialect the engine needs)"].concat();
        }
    } else if !fixed.is_empty() && succeeds(&neither) {
        let head = ["the compiler builds the engine without the arguments that ", cc.tool.from];
        text += &[&head.concat(), " gives it but not with them: ", &blame(fixed)].concat();
    } else if fs::write(probe, CXX20).is_ok()
        && succeeds(&cc.argv(&[], probe, join(dir, "cxx20_probe.o")))
    {
        text += "the compiler builds C++20 with these flags, so the fault is in include-doctest \
                 or the compiler; please report it with the output above";
    } else {
        let head = ["`", program, "` (from ", cc.tool.from, ") does not compile C++20"];
        text += &[&head.concat(), " (concepts and the C++20 library); ", NEEDS].concat();
    }
    text
}

/// A few lines that need C++20's language and library.
const CXX20: &str = "#include <concepts>\n#include <string_view>\n\
    template <class T> concept Small = sizeof(T) <= 8;\n\
    constexpr bool f(Small auto x) { return std::string_view(\"ab\").starts_with('a') && x; }\n\
    static_assert(f(1));\n";
