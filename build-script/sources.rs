//! Which C++ files are compiled: every .cpp under a directory, largest
//! first so that the longest compiles start first, or a few unity files
//! that each include a group of them.

use std::cmp::Reverse;
use std::ffi::OsStr;
use std::fs;
use std::path::{Path, PathBuf};

use crate::tools::fail;

/// Up to this many compilers at once, the engine is compiled as that many
/// unity files: each file's compile repeats the parsing of the same
/// standard headers, which costs more than it gains when few compiles can
/// overlap. (Measured with scripts/bench.sh, part e.)
pub const UNITY_JOBS: usize = 2;

#[derive(PartialEq, Eq, PartialOrd, Ord)]
pub struct Source {
    /// First the size, largest first, then the path, for builds that do
    /// not depend on directory order.
    size: Reverse<u64>,
    pub path: PathBuf,
    /// A name for its object: its path below the package's root, with the
    /// separators as `_` and without the extension.
    pub name: String,
}

/// The .cpp files under `dir` and its subdirectories, except `skip`.
pub fn cpp_files(root: &Path, dir: &Path, skip: Option<&Path>, found: &mut Vec<Source>) {
    let entries = match fs::read_dir(dir) {
        Ok(entries) => entries,
        Err(_) => return,
    };
    for entry in entries.flatten() {
        let path = entry.path();
        let meta = match entry.metadata() {
            Ok(meta) => meta,
            Err(_) => continue,
        };
        if meta.is_dir() {
            if Some(path.as_path()) != skip {
                cpp_files(root, &path, skip, found);
            }
        } else if path.extension() == Some(OsStr::new("cpp")) {
            let relative = path.strip_prefix(root).unwrap_or(&path).with_extension("");
            let name = relative.to_string_lossy().replace(['/', '\\'], "_");
            found.push(Source { size: Reverse(meta.len()), path, name });
        }
    }
}

/// The engine's sources in compile order; a unity file for each of
/// `groups` groups when that is more than one file's worth.
pub fn engine(root: &Path, out: &Path, groups: usize) -> Vec<Source> {
    let mut sources = Vec::new();
    cpp_files(root, &root.join("src"), Some(&root.join("src").join("native")), &mut sources);
    if sources.is_empty() {
        fail("no C++ sources found under src/: the package is incomplete");
    }
    sources.sort();
    if groups == 0 || groups >= sources.len() {
        return sources;
    }
    // Each file goes to the group with the least so far, largest first.
    let mut texts = vec![String::new(); groups];
    let mut sizes = vec![0; groups];
    for source in &sources {
        let mut least = 0;
        for (i, size) in sizes.iter().enumerate() {
            if *size < sizes[least] {
                least = i;
            }
        }
        sizes[least] += source.size.0;
        let text = &mut texts[least];
        text.push_str("#include \"");
        text.push_str(&source.path.to_string_lossy());
        text.push_str("\"\n");
    }
    let dir = out.join("unity");
    if let Err(e) = fs::create_dir_all(&dir) {
        fail(&["cannot create ", &dir.to_string_lossy(), ": ", &e.to_string()].concat());
    }
    let mut unity = Vec::new();
    for (i, text) in texts.iter().enumerate() {
        let name = ["unity", &i.to_string()].concat();
        let path = dir.join([&name, ".cpp"].concat());
        if let Err(e) = fs::write(&path, text) {
            fail(&["cannot write ", &path.to_string_lossy(), ": ", &e.to_string()].concat());
        }
        unity.push(Source { size: Reverse(sizes[i]), path, name });
    }
    unity.sort();
    unity
}
