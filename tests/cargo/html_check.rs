//! Reads the rendered documentation of the demo crate and writes two
//! files to compare: every distinct example block as rustdoc shows it, and
//! the expected blocks, each sorted and separated by a header line.
//!
//! Each expected block NAME.txt (or NAME.REGION.txt, for a doctest that
//! shows one region of its file) must also be the visible lines of
//! SOURCE_DIR/NAME.rs as written: the file's own lines in order, all moved
//! left by the same amount, with at least one line starting in the first
//! column. So a block that gained or lost a column, or a line that changed,
//! fails here even if the expected file was edited to match.
//!
//! Usage: html_check DOC_DIR EXPECTED_DIR SOURCE_DIR EXPECTED_OUT ACTUAL_OUT
//!
//! Built by whatever rustc runs the demo, down to 1.63.

use std::collections::BTreeSet;
use std::fs;
use std::path::{Path, PathBuf};

// Older rustdoc adds the block's attributes to the class
// ("rust rust-example-rendered should_panic").
const OPEN: &str = "<pre class=\"rust rust-example-rendered";
const CODE: &str = "<code>";
const CLOSE: &str = "</code></pre>";

fn main() {
    let args: Vec<String> = std::env::args().collect();
    if args.len() != 6 {
        eprintln!("usage: html_check DOC_DIR EXPECTED_DIR SOURCE_DIR EXPECTED_OUT ACTUAL_OUT");
        std::process::exit(2);
    }
    let (doc_dir, expected_dir, source_dir) = (&args[1], &args[2], &args[3]);

    let mut actual = BTreeSet::new();
    for page in files(doc_dir, "html") {
        let html = fs::read_to_string(&page).expect("read a page");
        let mut rest = html.as_str();
        while let Some(start) = rest.find(OPEN) {
            rest = &rest[start + OPEN.len()..];
            let code = rest.find(CODE).expect("an example block has a <code>");
            rest = &rest[code + CODE.len()..];
            let end = rest.find(CLOSE).expect("an example block is closed");
            actual.insert(decode(&strip_tags(&rest[..end])));
            rest = &rest[end..];
        }
    }

    let mut expected = BTreeSet::new();
    let mut faults = Vec::new();
    for file in files(expected_dir, "txt") {
        let text = fs::read_to_string(&file).expect("read an expected block");
        let block = text.strip_suffix('\n').unwrap_or(&text).to_string();
        let name = file.file_stem().expect("a file name").to_string_lossy();
        let file_name = name.split('.').next().expect("a name");
        let source = Path::new(source_dir).join(format!("{file_name}.rs"));
        let source = fs::read_to_string(&source)
            .unwrap_or_else(|e| panic!("read {}: {e}", source.display()));
        if let Err(fault) = shown_as_written(&block, &source) {
            faults.push(format!("{name}: {fault}"));
        }
        expected.insert(block);
    }

    fs::write(&args[4], join(&expected)).expect("write");
    fs::write(&args[5], join(&actual)).expect("write");
    if !faults.is_empty() {
        for fault in &faults {
            eprintln!("FAIL: {fault}");
        }
        std::process::exit(1);
    }
}

// Whether `block` is a run of lines of `source` (not necessarily adjacent)
// less one cut of indentation, flush against the left edge. The cut takes
// that many columns of leading spaces and tabs (a tab four), a tab it
// splits leaving its other columns as spaces, and keeps the rest as written.
fn shown_as_written(block: &str, source: &str) -> Result<(), String> {
    let lines: Vec<&str> = block.split('\n').collect();
    if !lines
        .iter()
        .any(|l| !l.is_empty() && !l.starts_with(' ') && !l.starts_with('\t'))
    {
        return Err("every line starts with a blank column".to_string());
    }
    let source: Vec<&str> = source.lines().collect();
    let deepest = source.iter().map(|l| indentation(l)).max().unwrap_or(0);
    for shift in 0..=deepest {
        let mut candidates = source.iter().map(|l| {
            if l.trim().is_empty() || indentation(l) >= shift {
                cut(l, shift)
            } else {
                "\0".to_string() // cannot match a rendered line
            }
        });
        if lines.iter().all(|line| candidates.any(|c| c == *line)) {
            return Ok(());
        }
    }
    Err("not the file's own lines, less one cut of indentation".to_string())
}

// The columns of leading spaces and tabs, a tab four.
fn indentation(line: &str) -> usize {
    let text = line.trim_start_matches(|c| c == ' ' || c == '\t');
    line[..line.len() - text.len()]
        .chars()
        .map(|c| if c == '\t' { 4 } else { 1 })
        .sum()
}

fn cut(line: &str, columns: usize) -> String {
    let mut taken = 0;
    let mut bytes = 0;
    for c in line.chars() {
        if taken >= columns || (c != ' ' && c != '\t') {
            break;
        }
        taken += if c == '\t' { 4 } else { 1 };
        bytes += 1;
    }
    let split = if taken > columns { taken - columns } else { 0 };
    format!("{}{}", " ".repeat(split), &line[bytes..])
}

fn files(dir: &str, extension: &str) -> Vec<PathBuf> {
    let mut list: Vec<_> = fs::read_dir(Path::new(dir))
        .expect("read a directory")
        .map(|e| e.expect("a directory entry").path())
        .filter(|p| p.extension().map_or(false, |e| e == extension))
        .collect();
    list.sort();
    list
}

fn join(blocks: &BTreeSet<String>) -> String {
    blocks
        .iter()
        .map(|b| format!("----- block -----\n{b}\n"))
        .collect()
}

// rustdoc's highlighter wraps tokens in <span> and <a>; the text is what
// is left, with HTML's escapes decoded.
fn strip_tags(html: &str) -> String {
    let mut out = String::new();
    let mut in_tag = false;
    for c in html.chars() {
        match c {
            '<' => in_tag = true,
            '>' if in_tag => in_tag = false,
            _ if !in_tag => out.push(c),
            _ => {}
        }
    }
    out
}

fn decode(text: &str) -> String {
    let mut out = String::new();
    let mut rest = text;
    while let Some(amp) = rest.find('&') {
        out.push_str(&rest[..amp]);
        rest = &rest[amp..];
        let end = rest.find(';').expect("an entity ends with ';'");
        let entity = &rest[1..end];
        let c = match entity {
            "amp" => '&',
            "lt" => '<',
            "gt" => '>',
            "quot" => '"',
            "apos" => '\'',
            _ => {
                let code = if let Some(hex) = entity.strip_prefix("#x") {
                    u32::from_str_radix(hex, 16)
                } else {
                    entity.strip_prefix('#').unwrap_or(entity).parse()
                };
                code.ok()
                    .and_then(char::from_u32)
                    .unwrap_or_else(|| panic!("unknown entity &{entity};"))
            }
        };
        out.push(c);
        rest = &rest[end + 1..];
    }
    out.push_str(rest);
    out
}
