//! Which C++ files are compiled: every .cpp under a directory, largest
//! first so that the longest compiles start first, or fewer unity files.

use crate::tools::{cat, fail, join, keep, replace, Text};
use std::{cmp::Reverse, ffi::OsStr, fs};

/// Largest first, then by path, whatever the directory order.
#[derive(PartialEq, Eq, PartialOrd, Ord)]
pub struct Source {
    size: Reverse<u64>,
    pub path: Text,
    /// The path below the package's root, `_` for separators, no extension.
    pub name: Text,
}

/// Adds the .cpp files under `dir` but `skip`, in order (a sort compiles more).
pub fn cpp_files(root: &str, dir: &str, skip: &str, found: &mut Vec<Source>) {
    for entry in fs::read_dir(dir).into_iter().flatten().flatten() {
        let (path, meta) = (entry.path(), entry.metadata());
        let text = keep(path.to_string_lossy().into_owned());
        match meta {
            Ok(meta) if meta.is_dir() && text != skip => cpp_files(root, text, skip, found),
            Ok(meta) if path.extension() == Some(OsStr::new("cpp")) => {
                let relative = path.strip_prefix(root).unwrap_or(&path).with_extension("");
                let name = replace(&relative.to_string_lossy(), |c| matches!(c, '/' | '\\'), "_");
                let source = Source { size: Reverse(meta.len()), path: text, name };
                found.insert(found.partition_point(|s| *s < source), source);
            }
            _ => {}
        }
    }
}

/// The engine's sources (src/ but for the native host) in compile order, or for fewer `jobs`
/// than files as many unity files in OUT_DIR, balanced by size, since each compile parses the
/// same headers again (on 2 to 8 CPUs, 0.45 to 0.8 of the separate files' time).
pub fn engine(root: &str, out: &str, jobs: usize) -> Vec<Source> {
    let (src, mut sources) = (join(root, "src"), Vec::new());
    cpp_files(root, src, join(src, "native"), &mut sources);
    if sources.is_empty() {
        fail(&["no C++ sources found under src/: the package is incomplete"]);
    }
    if jobs >= sources.len() {
        return sources;
    }
    // A group is named after its first file, the largest.
    let mut unity = Vec::new();
    for source in &sources[..jobs] {
        unity.push(Source { size: Reverse(0), path: "", name: cat(&["unity_", source.name]) });
    }
    // Each file, largest first, goes to the first group with the least so
    // far; a group's path holds its file's text until that is written.
    for source in &sources {
        let least = unity.iter_mut().min_by_key(|group| group.size.0).unwrap();
        least.size.0 += source.size.0;
        least.path = cat(&[least.path, "#include \"", source.path, "\"\n"]);
    }
    let dir = join(out, "unity");
    let _ = fs::create_dir_all(dir);
    for group in &mut unity {
        let path = join(dir, cat(&[group.name, ".cpp"]));
        if let Err(e) = fs::write(path, group.path) {
            fail(&["cannot write ", path, ": ", &e.to_string()]);
        }
        group.path = path;
    }
    unity
}
