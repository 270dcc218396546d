//! The compiler, the archiver, their flags and the C++ runtime, found as the
//! cc crate finds them, so that CXX, CXXFLAGS, AR, ARFLAGS and CXXSTDLIB
//! mean here what they mean to every other build script; and the flags of
//! each dialect (MSVC's cl.exe, and GCC's, which clang and MinGW share).

use std::env::{self, VarError};
use std::io::{self, Write};
use std::path::Path;
use std::process;

/// Writes one line for cargo.
pub fn say(parts: &[&str]) {
    let _ = io::stdout().write_all([&parts.concat(), "\n"].concat().as_bytes());
}

pub fn fail(parts: &[&str]) -> ! {
    let _ = io::stderr().write_all(["error: ", &parts.concat(), "\n"].concat().as_bytes());
    process::exit(1)
}

/// Keeps a text until the script exits, which is soon: every text is a
/// `&'static str`, so that no drop code is compiled for it or for the
/// lists that hold it.
pub fn keep(text: String) -> &'static str {
    Box::leak(text.into_boxed_str())
}

pub fn cat(parts: &[&str]) -> &'static str {
    keep(parts.concat())
}

pub fn join(dir: &str, name: &str) -> &'static str {
    keep(Path::new(dir).join(name).to_string_lossy().into_owned())
}

/// Reads a variable and tells cargo to rerun when it changes.
pub fn var(name: &str) -> Option<&'static str> {
    say(&["cargo:rerun-if-env-changed=", name]);
    match env::var(name) {
        Ok(value) => Some(keep(value)),
        Err(VarError::NotPresent) => None,
        Err(VarError::NotUnicode(_)) => fail(&[name, " is not valid UTF-8"]),
    }
}

pub fn cargo_var(name: &str) -> &'static str {
    var(name).unwrap_or_else(|| fail(&[name, " is not set: the build script runs under cargo"]))
}

pub struct Target {
    pub triple: &'static str,
    /// cc's prefix for host-or-target variables such as HOST_CXX.
    kind: &'static str,
    pub msvc: bool,
}

impl Target {
    pub fn from_cargo() -> Target {
        let triple = cargo_var("TARGET");
        let kind = if cargo_var("HOST") == triple { "HOST" } else { "TARGET" };
        Target { kind, msvc: triple.contains("msvc"), triple }
    }

    /// cc's order: `NAME_<target>`, `NAME_<target with - and . as _>`,
    /// `HOST_NAME` (or `TARGET_NAME` when cross-compiling), `NAME`.
    fn names(&self, name: &'static str) -> [&'static str; 4] {
        let under = self.triple.replace(['-', '.'], "_");
        [
            cat(&[name, "_", self.triple]),
            cat(&[name, "_", &under]),
            cat(&[self.kind, "_", name]),
            name,
        ]
    }

    /// The first of the variables that is set: its value and its name.
    pub fn lookup(&self, name: &'static str) -> Option<(&'static str, &'static str)> {
        for name in self.names(name) {
            if let Some(value) = var(name) {
                return Some((value, name));
            }
        }
        None
    }

    /// Flags from all of the variables, the plainest first so that the
    /// more specific ones come later and win; and the names that held any.
    pub fn flags(&self, name: &'static str) -> (Vec<&'static str>, &'static str) {
        let (mut flags, mut from) = (Vec::new(), String::new());
        for name in self.names(name).iter().rev() {
            if let Some(value) = var(name) {
                flags.extend(value.split_whitespace());
                if !from.is_empty() {
                    from.push_str(", ");
                }
                from.push_str(name);
            }
        }
        (flags, keep(from))
    }

    /// The C++ runtime to link by name, if any (MSVC's comes by itself).
    pub fn stdlib(&self) -> Option<&'static str> {
        let t = self.triple;
        let lib = match self.lookup("CXXSTDLIB") {
            Some((lib, _)) => lib,
            None if self.msvc => return None,
            None if t.contains("apple") || t.contains("freebsd") || t.contains("openbsd") => "c++",
            None if t.contains("android") => "c++_shared",
            None => "stdc++",
        };
        Some(lib).filter(|lib| !lib.is_empty())
    }
}

/// A program and the arguments its variable gives it ("ccache g++").
pub struct Tool {
    pub program: &'static str,
    pub fixed: Vec<&'static str>,
    /// The variable it came from, for messages.
    pub from: &'static str,
}

impl Tool {
    pub fn find(target: &Target, name: &'static str, default: &'static str) -> Tool {
        let (value, from) = target.lookup(name).unwrap_or(("", "the default"));
        let value = value.trim();
        // A value that names a file is the program, spaces and all
        // (C:\Program Files\LLVM\bin\clang++.exe); otherwise its first word.
        if !value.is_empty() && Path::new(value).is_file() {
            return Tool { program: value, fixed: Vec::new(), from };
        }
        let mut words = value.split_whitespace();
        let program = words.next().unwrap_or(default);
        Tool { program, fixed: words.collect(), from }
    }

    /// The program and its fixed arguments, to start a command line with.
    pub fn argv(&self) -> Vec<&'static str> {
        let mut argv = vec![self.program];
        argv.extend_from_slice(&self.fixed);
        argv
    }
}

/// The compiler and every flag of a compile.
pub struct Compiler {
    pub tool: Tool,
    /// Ours, which the user's follow and so may override.
    pub base: Vec<&'static str>,
    pub user: Vec<&'static str>,
    /// The variables the user's flags came from.
    pub user_from: &'static str,
    pub msvc: bool,
}

impl Compiler {
    pub fn new(target: &Target, include: &str) -> Compiler {
        let tool = Tool::find(target, "CXX", if target.msvc { "cl.exe" } else { "c++" });
        let opt = cargo_var("OPT_LEVEL");
        let debug = var("DEBUG").map_or(false, |v| v != "false" && v != "0" && v != "none");
        let mut base;
        if target.msvc {
            // Not run here (no MSVC on the machines CI uses): the documented
            // cl.exe flags, kept to the minimum the engine needs.
            let level = if opt == "0" { "/Od" } else { "/O2" };
            base = vec!["/nologo", "/std:c++20", "/EHsc", "/MD", level];
            base.extend(debug.then_some("/Z7"));
        } else {
            base = vec!["-std=c++20"];
            // The archive ends up in a shared object that rustc loads.
            base.extend((!target.triple.contains("windows")).then_some("-fPIC"));
            // cargo's "z" (smallest) has no GCC spelling; -Os is the nearest.
            base.push(if opt == "z" { "-Os" } else { cat(&["-O", opt]) });
            base.extend(debug.then_some("-g"));
        }
        let msvc = target.msvc;
        base.push(include_flag(msvc, include));
        let (user, user_from) = target.flags("CXXFLAGS");
        Compiler { tool, base, user, user_from, msvc }
    }

    /// The command that compiles `source` into `object`: the program, its
    /// fixed arguments, our flags, the user's, then `extra` and the files.
    pub fn argv(
        &self,
        extra: &[&'static str],
        source: &'static str,
        object: &'static str,
    ) -> Vec<&'static str> {
        let mut argv = self.tool.argv();
        argv.extend_from_slice(&self.base);
        argv.extend_from_slice(&self.user);
        argv.extend_from_slice(extra);
        if self.msvc {
            argv.extend_from_slice(&["/c", source, cat(&["/Fo", object])]);
        } else {
            // rustc links the archive with a plain linker, which cannot
            // read LTO objects; coming last, this wins over the user's flags.
            argv.extend_from_slice(&["-fno-lto", "-c", source, "-o", object]);
        }
        argv
    }

    /// Whether the user's flags ask for LTO (the last of -flto and -fno-lto
    /// wins), which the compile overrides.
    pub fn lto_overridden(&self) -> bool {
        let mut lto = false;
        for flag in &self.user {
            if flag.starts_with("-flto") || *flag == "-fno-lto" {
                lto = *flag != "-fno-lto";
            }
        }
        !self.msvc && lto
    }
}

pub fn include_flag(msvc: bool, dir: &str) -> &'static str {
    cat(&[if msvc { "/I" } else { "-I" }, dir])
}
