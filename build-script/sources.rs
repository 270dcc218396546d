//! Which C++ files are compiled: every .cpp under a directory, largest
//! first so that the longest compiles start first, or a few unity files
//! that each include a group of them.

use std::cmp::Reverse;
use std::fs;

use crate::tools::{fail, join};

/// Up to this many compilers at once, the engine is compiled as that many
/// unity files: each compile parses the same standard headers again, which
/// costs more than it gains when few compiles can overlap (measured with
/// scripts/bench.sh, part e, and a replay of the compiles on 1 to 4 CPUs).
pub const UNITY_JOBS: usize = 2;

#[derive(PartialEq, Eq, PartialOrd, Ord)]
pub struct Source {
    /// Largest first, then by path, for builds that do not depend on
    /// directory order.
    size: Reverse<u64>,
    pub path: String,
    /// A name for its object: its path below the package's root with the
    /// separators as `_`, without the extension.
    pub name: String,
}

/// The .cpp files under `dir` and its subdirectories, except `skip`.
pub fn cpp_files(root: &str, dir: &str, skip: &str, found: &mut Vec<Source>) {
    for entry in fs::read_dir(dir).into_iter().flatten().flatten() {
        let path = entry.path();
        let meta = match entry.metadata() {
            Ok(meta) => meta,
            Err(_) => continue,
        };
        let text = path.to_string_lossy().into_owned();
        if meta.is_dir() && text != skip {
            cpp_files(root, &text, skip, found);
        } else if path.extension().map_or(false, |ext| ext == "cpp") {
            let relative = path.strip_prefix(root).unwrap_or(&path).with_extension("");
            let name = relative.to_string_lossy().replace(['/', '\\'], "_");
            found.push(Source { size: Reverse(meta.len()), path: text, name });
        }
    }
}

/// The engine's sources (src/ but for the native host) in compile order;
/// or, for `groups` of at least one and fewer than the files, as many
/// unity files in OUT_DIR, balanced by size.
pub fn engine(root: &str, out: &str, groups: usize) -> Vec<Source> {
    let (src, mut sources) = (join(root, "src"), Vec::new());
    cpp_files(root, &src, &join(&src, "native"), &mut sources);
    if sources.is_empty() {
        fail(&["no C++ sources found under src/: the package is incomplete"]);
    }
    sources.sort();
    if groups == 0 || groups >= sources.len() {
        return sources;
    }
    let mut unity: Vec<Source> = (0..groups)
        .map(|i| Source {
            size: Reverse(0),
            path: String::new(),
            name: ["unity", &i.to_string()].concat(),
        })
        .collect();
    // Each file goes to the group with the least so far, largest first.
    for source in &sources {
        let least = unity.iter_mut().max_by_key(|group| group.size).expect("a group");
        least.size.0 += source.size.0;
        least.path.push_str(&["#include \"", &source.path, "\"\n"].concat());
    }
    let dir = join(out, "unity");
    let _ = fs::create_dir_all(&dir);
    for group in &mut unity {
        let path = join(&dir, &[&group.name, ".cpp"].concat());
        if let Err(e) = fs::write(&path, &group.path) {
            fail(&["cannot write ", &path, ": ", &e.to_string()]);
        }
        group.path = path;
    }
    unity.sort();
    unity
}
