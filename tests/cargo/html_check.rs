//! Reads the rendered documentation of the demo crate and writes two
//! files to compare: every distinct example block as rustdoc shows it, and
//! the expected blocks, each sorted and separated by a header line.
//!
//! Usage: html_check DOC_DIR EXPECTED_DIR EXPECTED_OUT ACTUAL_OUT

use std::collections::BTreeSet;
use std::fs;
use std::path::Path;

const OPEN: &str = "<pre class=\"rust rust-example-rendered\"><code>";
const CLOSE: &str = "</code></pre>";

fn main() {
    let args: Vec<String> = std::env::args().collect();
    let [_, doc_dir, expected_dir, expected_out, actual_out] = &args[..] else {
        eprintln!("usage: html_check DOC_DIR EXPECTED_DIR EXPECTED_OUT ACTUAL_OUT");
        std::process::exit(2);
    };

    let mut actual = BTreeSet::new();
    for page in files(doc_dir, "html") {
        let html = fs::read_to_string(&page).expect("read a page");
        let mut rest = html.as_str();
        while let Some(start) = rest.find(OPEN) {
            rest = &rest[start + OPEN.len()..];
            let end = rest.find(CLOSE).expect("an example block is closed");
            actual.insert(decode(&strip_tags(&rest[..end])));
            rest = &rest[end..];
        }
    }

    let mut expected = BTreeSet::new();
    for file in files(expected_dir, "txt") {
        let text = fs::read_to_string(&file).expect("read an expected block");
        expected.insert(text.strip_suffix('\n').unwrap_or(&text).to_string());
    }

    fs::write(expected_out, join(&expected)).expect("write");
    fs::write(actual_out, join(&actual)).expect("write");
}

fn files(dir: &str, extension: &str) -> Vec<std::path::PathBuf> {
    let mut list: Vec<_> = fs::read_dir(Path::new(dir))
        .expect("read a directory")
        .map(|e| e.expect("a directory entry").path())
        .filter(|p| p.extension().is_some_and(|e| e == extension))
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
