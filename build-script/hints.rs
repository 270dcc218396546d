//! What a failed build says: the tool's own words and the command line
//! first, then a hint that names the cause, found by trying again without
//! the user's flags or the tool's fixed arguments.

use std::fs;
use std::path::Path;
use std::process::Stdio;

use crate::jobs::{command, Job};
use crate::tools::{Compiler, Tool};

const NEEDS: &str = "include-doctest compiles its C++20 engine at build time and needs \
                     g++ 11 or clang 13 or newer (Debian: `apt-get install g++`); set CXX \
                     to choose the compiler";

/// Whether `c` needs no quoting in a shell.
fn plain(c: char) -> bool {
    c.is_ascii_alphanumeric() || "-_=+/.,:@%^".contains(c)
}

/// The command as a shell would take it, each argument quoted as needed.
pub fn command_line(argv: &[String]) -> String {
    let mut line = String::new();
    for arg in argv {
        if !line.is_empty() {
            line.push(' ');
        }
        if !arg.is_empty() && arg.chars().all(plain) {
            line.push_str(arg);
        } else {
            line.push('\'');
            line.push_str(&arg.replace('\'', "'\\''"));
            line.push('\'');
        }
    }
    line
}

/// "`-x` is the cause", or "one of `-x`, `-y` is the cause".
fn blame(args: &[String]) -> String {
    let mut text = String::from(if args.len() == 1 { "" } else { "one of " });
    for (i, arg) in args.iter().enumerate() {
        text.push_str(if i == 0 { "`" } else { ", `" });
        text.push_str(arg);
        text.push('`');
    }
    text.push_str(" is the cause");
    text
}

pub fn not_started(argv: &[String], from: &str, error: &str, not_found: bool) -> String {
    let parts = [
        "could not run the C++ compiler `",
        &argv[0],
        "` (from ",
        from,
        "): ",
        error,
        "\n\ncommand: ",
        &command_line(argv),
        "\n\nhint: ",
        if not_found { "no such program. " } else { "" },
        NEEDS,
        ".",
    ];
    parts.concat()
}

pub fn archive_failed(ar: &Tool, argv: &[String], output: Result<String, String>) -> String {
    let (start, words, hint) = match output {
        Ok(stderr) => ("the archiver (from ", [") failed while archiving the C++ engine\n\n", stderr.trim_end()].concat(), ""),
        Err(error) => ("could not run the archiver (from ", ["): ", &error].concat(), "\n\nhint: install binutils, or set AR to an archiver"),
    };
    [start, &ar.from, &words, "\n\ncommand: ", &command_line(argv), hint].concat()
}

fn succeeds(argv: &[String]) -> bool {
    let status = command(argv).stdout(Stdio::null()).stderr(Stdio::null()).status();
    status.map_or(false, |status| status.success())
}

/// Whether a few lines that need C++20's language and library compile.
fn cxx20(cc: &Compiler, dir: &Path) -> bool {
    let probe = dir.join("cxx20_probe.cpp");
    let text = "#include <concepts>\n#include <string_view>\n\
                template <class T> concept Small = sizeof(T) <= 8;\n\
                constexpr bool f(Small auto x) { return std::string_view(\"ab\").starts_with('a') && x; }\n\
                static_assert(f(1));\n";
    fs::write(&probe, text).is_ok() && succeeds(&cc.argv(&[], &probe, &dir.join("cxx20_probe.o")))
}

/// The report of a failed compile; `jobs` holds at least one failure.
pub fn compile_failed(jobs: &[Job], cc: &Compiler, dir: &Path) -> String {
    let mut failed = jobs.iter().filter(|job| job.probe.is_none() && job.ok == Some(false));
    let first = failed.next().expect("a failed compile");
    // The first failure in full; the others often repeat it.
    let log = first.log.as_ref().and_then(|log| fs::read(log).ok()).unwrap_or_default();
    let mut text = String::from("the C++ engine failed to compile\n\n");
    text.push_str(&first.source.to_string_lossy());
    text.push_str(":\n");
    text.push_str(String::from_utf8_lossy(&log).trim_end());
    for (i, job) in failed.enumerate() {
        text.push_str(if i == 0 { "\n\nalso failed: " } else { ", " });
        text.push_str(&job.source.to_string_lossy());
    }
    text.push_str("\n\ncommand: ");
    text.push_str(&command_line(&first.argv));
    text.push_str("\n\nhint: ");

    // The failed command again without the user's flags, then also
    // without the tool's fixed arguments.
    let (fixed, ours) = (1 + cc.tool.fixed.len(), 1 + cc.tool.fixed.len() + cc.base.len());
    let theirs = &first.argv[ours + cc.user.len()..];
    let no_user = [&first.argv[..ours], theirs].concat();
    let neither = [&first.argv[..1], &first.argv[fixed..ours], theirs].concat();
    if !cc.user.is_empty() && succeeds(&no_user) {
        text.push_str("the compiler builds the engine without the flags from ");
        text.push_str(&cc.user_from);
        text.push_str(" but not with them: ");
        text.push_str(&blame(&cc.user));
        // Ours come first, so the user's -std= is the one that counts.
        let dialect = cc.user.iter().find(|f| f.starts_with("-std=") || f.starts_with("/std:"));
        if let Some(flag) = dialect {
            text.push_str(" (");
            text.push_str(flag);
            text.push_str(" replaces the C++20 dialect the engine needs)");
        }
    } else if !cc.tool.fixed.is_empty() && succeeds(&neither) {
        text.push_str("the compiler builds the engine without the arguments that ");
        text.push_str(&cc.tool.from);
        text.push_str(" gives it but not with them: ");
        text.push_str(&blame(&cc.tool.fixed));
    } else if cxx20(cc, dir) {
        text.push_str(
            "the compiler builds C++20 with these flags, so the fault is in include-doctest \
             or the compiler; please report it with the output above",
        );
    } else {
        let parts = ["`", &cc.tool.program, "` (from ", &cc.tool.from, ") does not compile C++20 (concepts and the C++20 library); ", NEEDS];
        text.push_str(&parts.concat());
    }
    text
}
