//! The compiler, archiver, flags and C++ runtime, found as cc finds them (CXX, CXXFLAGS, AR,
//! ARFLAGS, CXXSTDLIB), and the flags of MSVC and of GCC (which clang and MinGW share).

use std::{env, env::VarError, io, io::Write, path::Path, process};

/// A text kept until the script exits: no drop code is compiled for it or the lists holding it.
pub type Text = &'static str;

pub fn keep(text: String) -> Text {
    Box::leak(Box::new(text))
}

/// The one joining helper, as std's `concat` and `join` compile anew per type.
pub fn join_with(parts: &[&str], sep: &str) -> Text {
    let mut text = String::new();
    for (i, part) in parts.iter().enumerate() {
        text.push_str(if i == 0 { "" } else { sep });
        text.push_str(part);
    }
    keep(text)
}

pub fn cat(parts: &[&str]) -> Text {
    join_with(parts, "")
}

pub fn join(dir: &str, name: &str) -> Text {
    keep(Path::new(dir).join(name).to_string_lossy().into_owned())
}

/// `text` with each character for which `from` holds replaced by `to`.
pub fn replace(text: &str, from: fn(char) -> bool, to: &str) -> Text {
    let (mut out, mut buf) = (String::new(), [0; 4]);
    for c in text.chars() {
        out.push_str(if from(c) { to } else { c.encode_utf8(&mut buf) });
    }
    keep(out)
}

pub fn say(parts: &[&str]) {
    let _ = io::stdout().write_all(cat(&[cat(parts), "\n"]).as_bytes());
}

pub fn fail(parts: &[&str]) -> ! {
    let _ = io::stderr().write_all(cat(&["error: ", cat(parts), "\n"]).as_bytes());
    process::exit(1)
}

/// Reads a variable and tells cargo to rerun when it changes.
pub fn var(name: &str) -> Option<Text> {
    say(&["cargo:rerun-if-env-changed=", name]);
    match env::var(name) {
        Ok(value) => Some(keep(value)),
        Err(VarError::NotPresent) => None,
        Err(VarError::NotUnicode(_)) => fail(&[name, " is not valid UTF-8"]),
    }
}

pub fn cargo_var(name: &str) -> Text {
    var(name).unwrap_or_else(|| fail(&[name, " is not set: the build script runs under cargo"]))
}

/// Whether a part of `text` between dashes starts with `word` ("androideabi", "1.80.0-nightly").
pub fn mentions(text: &str, word: &str) -> bool {
    text.split('-').any(|part| part.starts_with(word))
}

pub struct Target {
    pub triple: Text,
    /// HOST or TARGET, cc's prefix for variables such as HOST_CXX.
    kind: Text,
    pub msvc: bool,
}

impl Target {
    pub fn from_cargo() -> Target {
        let triple = cargo_var("TARGET");
        let kind = if cargo_var("HOST") == triple { "HOST" } else { "TARGET" };
        Target { kind, msvc: mentions(triple, "msvc"), triple }
    }

    /// cc's order: `NAME_<target>`, `NAME_<target with - and . as _>`,
    /// `HOST_NAME` (or `TARGET_NAME` when cross-compiling), `NAME`.
    fn names(&self, name: Text) -> [Text; 4] {
        let under = replace(self.triple, |c| matches!(c, '-' | '.'), "_");
        let (exact, kind) = (cat(&[name, "_", self.triple]), cat(&[self.kind, "_", name]));
        [exact, cat(&[name, "_", under]), kind, name]
    }

    fn lookup(&self, name: Text) -> Option<(Text, Text)> {
        self.names(name).into_iter().find_map(|name| Some((var(name)?, name)))
    }

    /// Flags from all the variables, the most specific last to win; and names.
    pub fn flags(&self, name: Text) -> (Vec<Text>, Text) {
        let (mut flags, mut from) = (Vec::new(), Vec::new());
        for &name in self.names(name).iter().rev() {
            if let Some(value) = var(name) {
                flags.extend(value.split_whitespace());
                from.push(name);
            }
        }
        (flags, join_with(&from, ", "))
    }

    /// The C++ runtime to link by name, if any (MSVC's comes by itself).
    pub fn stdlib(&self) -> Option<Text> {
        let t = |word| mentions(self.triple, word);
        let lib = match self.lookup("CXXSTDLIB") {
            Some((lib, _)) => lib,
            None if self.msvc => return None,
            None if t("apple") || t("freebsd") || t("openbsd") => "c++",
            None if t("android") => "c++_shared",
            None => "stdc++",
        };
        (!lib.is_empty()).then_some(lib)
    }

    pub fn tool(&self, name: Text, default: Text) -> Tool {
        let (value, from) = self.lookup(name).unwrap_or(("", "the default"));
        let value = value.trim();
        // A file is the program, spaces and all (C:\Program Files\LLVM\bin\clang++.exe).
        if Path::new(value).is_file() {
            return Tool { argv: vec![value], from };
        }
        let mut words = value.split_whitespace();
        let mut argv = vec![words.next().unwrap_or(default)];
        argv.extend(words);
        Tool { argv, from }
    }
}

/// A program with the arguments its variable gives it ("ccache g++").
pub struct Tool {
    pub argv: Vec<Text>,
    pub from: Text,
}

/// The compiler, our flags, then the user's (which so override ours).
pub struct Compiler {
    pub tool: Tool,
    pub base: Vec<Text>,
    pub user: Vec<Text>,
    pub user_from: Text,
    pub msvc: bool,
}

impl Compiler {
    pub fn new(target: &Target, include: &str) -> Compiler {
        let msvc = target.msvc;
        let tool = target.tool("CXX", if msvc { "cl.exe" } else { "c++" });
        let opt = cargo_var("OPT_LEVEL");
        // cl.exe is not run here (CI has no MSVC): its documented flags, the
        // fewest the engine needs. -fPIC: the archive ends up in a shared
        // object. cargo's "z" (smallest) has no GCC spelling; -Os is nearest.
        let debug = !matches!(var("DEBUG"), None | Some("false" | "0" | "none"));
        let mut base = if msvc {
            vec!["/nologo", "/std:c++20", "/EHsc", "/MD", if opt == "0" { "/Od" } else { "/O2" }]
        } else {
            let mut base = vec!["-std=c++20"];
            base.extend((!mentions(target.triple, "windows")).then_some("-fPIC"));
            base.push(if opt == "z" { "-Os" } else { cat(&["-O", opt]) });
            base
        };
        base.extend(debug.then_some(if msvc { "/Z7" } else { "-g" }));
        base.push(cat(&[if msvc { "/I" } else { "-I" }, include]));
        let (user, user_from) = target.flags("CXXFLAGS");
        // rustc links the archive with a plain linker, which cannot read LTO
        // objects: -fno-lto comes last in a compile and wins.
        let lto = user.iter().rev().find(|f| f.starts_with("-flto") || **f == "-fno-lto");
        if !msvc && matches!(lto, Some(f) if *f != "-fno-lto") {
            say(&["cargo:warning=CXXFLAGS asks for LTO; include-doctest compiles its engine with \
                   -fno-lto, since rustc links the archive with a linker that cannot read LTO objects"]);
        }
        Compiler { tool, base, user, user_from, msvc }
    }

    pub fn argv(&self, extra: &[Text], source: Text, object: Text) -> Vec<Text> {
        let cl = ["/c", source, cat(&["/Fo", object])];
        let gcc = ["-fno-lto", "-c", source, "-o", object];
        let last: &[Text] = if self.msvc { &cl } else { &gcc };
        [&self.tool.argv[..], &self.base, &self.user, extra, last].concat()
    }
}
