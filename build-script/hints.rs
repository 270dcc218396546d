//! What a failed build says: the tool's words, the command line, then a hint
//! found by compiling the failed file again without the user's flags.

use crate::jobs::{command, Job};
use crate::tools::{cat, join, join_with, keep, replace, Compiler, Text};
use std::{fs, io, io::ErrorKind, process::Output, process::Stdio};

const NEEDS: &str = "include-doctest compiles its C++20 engine at build time and needs \
                     g++ 11 or clang 13 or newer (Debian: `apt-get install g++`); set CXX \
                     to choose the compiler";

/// The command as a shell would take it, each argument quoted as needed.
fn command_line(argv: &[&str]) -> Text {
    let mut line = String::from("\n\ncommand:");
    for arg in argv {
        let plain = |b: u8| b.is_ascii_alphanumeric() || b"-_=+/.,:@%^".contains(&b);
        let quoted = cat(&[" '", replace(arg, |c| c == '\'', "'\\''"), "'"]);
        line += if !arg.is_empty() && arg.bytes().all(plain) { cat(&[" ", arg]) } else { quoted };
    }
    keep(line)
}

/// "`-x` is the cause", or "one of `-x`, `-y` is the cause".
fn blame(args: &[&str]) -> Text {
    let head = if args.len() == 1 { "`" } else { "one of `" };
    cat(&[head, join_with(args, "`, `"), "` is the cause"])
}

pub fn not_started(argv: &[&str], from: &str, e: &io::Error) -> Text {
    let head = cat(&["could not run the C++ compiler `", argv[0], "` (from ", from, "): "]);
    let missing = if e.kind() == ErrorKind::NotFound { "no such program. " } else { "" };
    cat(&[head, &e.to_string(), command_line(argv), "\n\nhint: ", missing, NEEDS, "."])
}

/// `output` is what the failed archiver said, or why it could not run.
pub fn archive_failed(from: &str, argv: &[&str], output: io::Result<Output>) -> Text {
    match output {
        Ok(output) => {
            let words = String::from_utf8_lossy(&output.stderr);
            let head = ") failed while archiving the C++ engine\n\n";
            cat(&["the archiver (from ", from, head, words.trim_end(), command_line(argv)])
        }
        Err(e) => {
            let head = cat(&["could not run the archiver (from ", from, "): ", &e.to_string()]);
            cat(&[head, command_line(argv), "\n\nhint: install binutils, or set AR to an archiver"])
        }
    }
}

pub fn succeeds(argv: &[&str]) -> bool {
    let status = command(argv).stdout(Stdio::null()).stderr(Stdio::null()).status();
    matches!(status, Ok(status) if status.success())
}

/// A failed compile: the first in full; the others, which often repeat it, by name.
pub fn compile_failed(first: &Job, others: &[Text], cc: &Compiler, dir: &str) -> Text {
    let head = "the C++ engine failed to compile\n\n";
    let mut text = String::from(cat(&[head, first.source, ":\n", first.log().trim_end()]));
    let also = if others.is_empty() { "" } else { "\n\nalso failed: " };
    text += cat(&[also, join_with(others, ", "), command_line(&first.argv), "\n\nhint: "]);
    // Again without the user's flags, then also without the tool's own arguments.
    let (program, fixed, argv) = (cc.tool.argv[0], &cc.tool.argv[1..], &first.argv);
    let ours = cc.tool.argv.len() + cc.base.len();
    let no_user = [&argv[..ours], &argv[ours + cc.user.len()..]].concat();
    let neither = [&no_user[..1], &no_user[1 + fixed.len()..]].concat();
    let probe = join(dir, "cxx20_probe.cpp");
    let probe_argv = cc.argv(&[], probe, join(dir, "cxx20_probe.o"));
    if !cc.user.is_empty() && succeeds(&no_user) {
        let head = "the compiler builds the engine without the flags from ";
        text += cat(&[head, cc.user_from, " but not with them: ", blame(&cc.user)]);
        // Ours come first, so the user's -std= is the one that counts.
        let dialect = cc.user.iter().find(|f| f.starts_with("-std=") || f.starts_with("/std:"));
        if let Some(flag) = dialect {
            text += cat(&[" (", flag, " replaces the C++20 dialect the engine needs)"]);
        }
    } else if !fixed.is_empty() && succeeds(&neither) {
        let head = "the compiler builds the engine without the arguments that ";
        text += cat(&[head, cc.tool.from, " gives it but not with them: ", blame(fixed)]);
    } else if fs::write(probe, CXX20).is_ok() && succeeds(&probe_argv) {
        text += "the compiler builds C++20 with these flags, so the fault is in include-doctest \
                 or the compiler; please report it with the output above";
    } else {
        let head = ["`", program, "` (from ", cc.tool.from, ") does not compile C++20"];
        text += cat(&[cat(&head), " (concepts and the C++20 library); ", NEEDS]);
    }
    keep(text)
}

/// A few lines that need C++20's language and library.
const CXX20: &str = "#include <concepts>\n#include <string_view>\n\
    template <class T> concept Small = sizeof(T) <= 8;\n\
    constexpr bool f(Small auto x) { return std::string_view(\"ab\").starts_with('a') && x; }\n\
    static_assert(f(1));\n";
