//! Which C++ files are compiled: every .cpp under a directory, largest
//! first so that the longest compiles start first, or a few unity files
//! that each include a group of them.

use std::cmp::Reverse;
use std::fs;

use crate::tools::{cat, fail, join, keep};

/// Up to this many compilers at once, the engine is compiled as that many
/// unity files: each compile parses the same standard headers again, which
/// costs more than it gains when few compiles can overlap. Replayed at -O0
/// on 1, 2, 3, 4 and 6 CPUs, the unity files took 0.37, 0.45, 0.71, 0.69
/// and 0.92 of the separate files' time.
pub const UNITY_JOBS: usize = 4;

#[derive(PartialEq, Eq, PartialOrd, Ord)]
pub struct Source {
    /// Largest first, then by path, for builds that do not depend on
    /// directory order.
    size: Reverse<u64>,
    pub path: &'static str,
    /// A name for its object: its path below the package's root with the
    /// separators as `_`, without the extension.
    pub name: &'static str,
}

/// The .cpp files under `dir` and its subdirectories, except `skip`.
pub fn cpp_files(root: &str, dir: &str, skip: &str, found: &mut Vec<Source>) {
    let entries = match fs::read_dir(dir) {
        Ok(entries) => entries,
        Err(_) => return,
    };
    for entry in entries {
        let (path, meta) = match entry.and_then(|e| Ok((e.path(), e.metadata()?))) {
            Ok(found) => found,
            Err(_) => continue,
        };
        let text = keep(path.to_string_lossy().into_owned());
        if meta.is_dir() && text != skip {
            cpp_files(root, text, skip, found);
        } else if path.extension().map_or(false, |ext| ext == "cpp") {
            let relative = path.strip_prefix(root).unwrap_or(&path).with_extension("");
            let name = keep(relative.to_string_lossy().replace(['/', '\\'], "_"));
            let source = Source { size: Reverse(meta.len()), path: text, name };
            // Kept in order as found: a sort would compile more code.
            let at = found.partition_point(|s| *s < source);
            found.insert(at, source);
        }
    }
}

/// The engine's sources (src/ but for the native host) in compile order;
/// or, for `groups` of at least one and fewer than the files, as many
/// unity files in OUT_DIR, balanced by size.
pub fn engine(root: &str, out: &str, groups: usize) -> Vec<Source> {
    let (src, mut sources) = (join(root, "src"), Vec::new());
    cpp_files(root, src, join(src, "native"), &mut sources);
    if sources.is_empty() {
        fail(&["no C++ sources found under src/: the package is incomplete"]);
    }
    if groups == 0 || groups >= sources.len() {
        return sources;
    }
    let mut unity = Vec::new();
    for i in 0..groups {
        let name = cat(&["unity", &char::from_digit(i as u32, 36).unwrap_or('_').to_string()]);
        unity.push(Source { size: Reverse(0), path: "", name });
    }
    // Each file goes to the group with the least so far, largest first.
    for source in &sources {
        let mut i = 0;
        for (k, group) in unity.iter().enumerate() {
            if group.size.0 < unity[i].size.0 {
                i = k;
            }
        }
        let least = &mut unity[i];
        least.size.0 += source.size.0;
        // The text of the group's file, until it is written.
        least.path = cat(&[least.path, "#include \"", source.path, "\"\n"]);
    }
    let dir = join(out, "unity");
    let _ = fs::create_dir_all(dir);
    for group in &mut unity {
        let path = join(dir, &[group.name, ".cpp"].concat());
        if let Err(e) = fs::write(path, group.path) {
            fail(&["cannot write ", path, ": ", &e.to_string()]);
        }
        group.path = path;
    }
    unity
}
