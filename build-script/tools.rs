//! The compiler, the archiver, their flags and the C++ runtime, found as the
//! cc crate finds them, so that CXX, CXXFLAGS, AR, ARFLAGS and CXXSTDLIB
//! mean here what they mean to every other build script.

use std::env::{self, VarError};
use std::io::{self, Write};
use std::path::Path;
use std::process;

/// Writes one line for cargo.
pub fn say(parts: &[&str]) {
    let mut line = parts.concat();
    line.push('\n');
    let _ = io::stdout().write_all(line.as_bytes());
}

pub fn fail(message: &str) -> ! {
    let _ = io::stderr().write_all(["error: ", message, "\n"].concat().as_bytes());
    process::exit(1)
}

/// Reads a variable and tells cargo to rerun when it changes.
pub fn var(name: &str) -> Option<String> {
    say(&["cargo:rerun-if-env-changed=", name]);
    match env::var(name) {
        Ok(value) => Some(value),
        Err(VarError::NotPresent) => None,
        Err(VarError::NotUnicode(_)) => fail(&[name, " is not valid UTF-8"].concat()),
    }
}

pub fn cargo_var(name: &str) -> String {
    match var(name) {
        Some(value) => value,
        None => fail(&[name, " is not set: the build script runs under cargo"].concat()),
    }
}

pub struct Target {
    pub triple: String,
    /// The triple with `-` and `.` as `_`, for variable names.
    under: String,
    /// cc's prefix for host-or-target variables such as HOST_CXX.
    kind: &'static str,
    pub msvc: bool,
    pub windows: bool,
}

impl Target {
    pub fn from_cargo() -> Target {
        let triple = cargo_var("TARGET");
        let kind = if cargo_var("HOST") == triple { "HOST" } else { "TARGET" };
        Target {
            under: triple.replace(['-', '.'], "_"),
            kind,
            msvc: triple.contains("msvc"),
            windows: triple.contains("windows"),
            triple,
        }
    }

    /// cc's order: `NAME_<target>`, `NAME_<target with _>`, `HOST_NAME` (or
    /// `TARGET_NAME` when cross-compiling), `NAME`, most specific first.
    fn names(&self, name: &str) -> [String; 4] {
        [
            [name, "_", &self.triple].concat(),
            [name, "_", &self.under].concat(),
            [self.kind, "_", name].concat(),
            name.to_string(),
        ]
    }

    /// The first of the variables that is set: its value and its name.
    pub fn lookup(&self, name: &str) -> Option<(String, String)> {
        for name in self.names(name) {
            if let Some(value) = var(&name) {
                return Some((value, name));
            }
        }
        None
    }

    /// Flags from all of the variables, the plainest first so that the
    /// more specific ones come later and win; and the names that held any.
    pub fn flags(&self, name: &str) -> (Vec<String>, String) {
        let mut flags = Vec::new();
        let mut from = String::new();
        for name in self.names(name).iter().rev() {
            if let Some(value) = var(name) {
                flags.extend(value.split_whitespace().map(String::from));
                if !from.is_empty() {
                    from.push_str(", ");
                }
                from.push_str(name);
            }
        }
        (flags, from)
    }

    /// The C++ runtime to link by name, if any (MSVC's comes by itself).
    pub fn stdlib(&self) -> Option<String> {
        let t = &self.triple;
        match self.lookup("CXXSTDLIB") {
            Some((lib, _)) if lib.is_empty() => None,
            Some((lib, _)) => Some(lib),
            None if self.msvc => None,
            None if t.contains("apple") || t.contains("freebsd") || t.contains("openbsd") => {
                Some("c++".to_string())
            }
            None if t.contains("android") => Some("c++_shared".to_string()),
            None => Some("stdc++".to_string()),
        }
    }
}

/// A program and the arguments its variable gives it ("ccache g++").
pub struct Tool {
    pub program: String,
    pub fixed: Vec<String>,
    /// The variable it came from, for messages.
    pub from: String,
}

impl Tool {
    pub fn find(target: &Target, name: &str, default: &str) -> Tool {
        let (value, from) = match target.lookup(name) {
            Some(found) => found,
            None => (String::new(), "the default".to_string()),
        };
        // A value that names a file is the program, spaces and all
        // (C:\Program Files\LLVM\bin\clang++.exe); otherwise its first word.
        if !value.trim().is_empty() && Path::new(value.trim()).is_file() {
            let program = value.trim().to_string();
            return Tool { program, fixed: Vec::new(), from };
        }
        let mut words = value.split_whitespace().map(String::from);
        let program = words.next().unwrap_or_else(|| default.to_string());
        Tool { program, fixed: words.collect(), from }
    }

    /// The program and its fixed arguments, to start a command line with.
    pub fn argv(&self) -> Vec<String> {
        let mut argv = vec![self.program.clone()];
        argv.extend_from_slice(&self.fixed);
        argv
    }
}

/// The flags the engine needs in the compiler's dialect, before the user's.
pub fn base_flags(target: &Target, opt: &str, debug: bool, include: &Path) -> Vec<String> {
    let include = include.to_string_lossy();
    let mut flags: Vec<String> = Vec::new();
    if target.msvc {
        // Not run here (no MSVC on the machines CI uses): the documented
        // cl.exe flags, kept to the minimum the engine needs.
        let level = if opt == "0" { "/Od" } else { "/O2" };
        for flag in ["/nologo", "/std:c++20", "/EHsc", "/MD", level] {
            flags.push(flag.to_string());
        }
        if debug {
            flags.push("/Z7".to_string());
        }
        flags.push(["/I", &include].concat());
    } else {
        flags.push("-std=c++20".to_string());
        if !target.windows {
            // The archive ends up in a shared object that rustc loads.
            flags.push("-fPIC".to_string());
        }
        // cargo's "z" (smallest) has no GCC spelling; -Os is the nearest.
        flags.push(if opt == "z" { "-Os".to_string() } else { ["-O", opt].concat() });
        if debug {
            flags.push("-g".to_string());
        }
        flags.push(["-I", &include].concat());
    }
    flags
}

/// Whether the user's flags ask for LTO (the last of -flto and -fno-lto wins).
pub fn wants_lto(flags: &[String]) -> bool {
    let last = flags.iter().rev().find(|f| f.starts_with("-flto") || *f == "-fno-lto");
    last.map_or(false, |f| f.starts_with("-flto"))
}

/// The compiler and every flag of an engine compile.
pub struct Compiler {
    pub tool: Tool,
    pub base: Vec<String>,
    pub user: Vec<String>,
    /// The variables the user's flags came from.
    pub user_from: String,
    pub msvc: bool,
}

impl Compiler {
    /// The command that compiles `source` into `object`: the program, its
    /// fixed arguments, our flags, the user's, then `extra` and the files.
    pub fn argv(&self, extra: &[String], source: &Path, object: &Path) -> Vec<String> {
        let mut argv = self.tool.argv();
        argv.extend_from_slice(&self.base);
        argv.extend_from_slice(&self.user);
        argv.extend_from_slice(extra);
        let source = source.to_string_lossy().into_owned();
        let object = object.to_string_lossy();
        if self.msvc {
            argv.push("/c".to_string());
            argv.push(source);
            argv.push(["/Fo", &object].concat());
        } else {
            // rustc links the archive with a plain linker, which cannot
            // read LTO objects; coming last, this wins over the user's flags.
            argv.push("-fno-lto".to_string());
            argv.push("-c".to_string());
            argv.push(source);
            argv.push("-o".to_string());
            argv.push(object.into_owned());
        }
        argv
    }
}
