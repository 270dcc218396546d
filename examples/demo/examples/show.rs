//! Prints one doctest file next to the text the macro makes of it, line by
//! line: what rustdoc receives between the fence lines. rustdoc compiles
//! every line and shows those that do not start with "# ".

const FILE: &str = include_str!("../doctests/stack.rs");
// In expression position the macro is an ordinary string constant.
const DOCTEST: &str = include_doctest::include_doctest!("doctests/stack.rs");

fn main() {
    let file: Vec<&str> = FILE.lines().collect();
    let doctest: Vec<&str> = DOCTEST.split('\n').collect();
    let width = file.iter().map(|l| l.chars().count()).max().unwrap_or(0);
    let title = "include_doctest!(\"doctests/stack.rs\"), \u{b7} marking a trailing space";
    println!("{:width$}   {title}", "doctests/stack.rs");
    for i in 0..file.len().max(doctest.len()) {
        let left = file.get(i).copied().unwrap_or("");
        let right = doctest.get(i).copied().unwrap_or("");
        println!("{left:width$} | {}", show_trailing_spaces(right));
    }
}

fn show_trailing_spaces(line: &str) -> String {
    let text = line.trim_end_matches(' ');
    let spaces = line.len() - text.len();
    format!("{text}{}", "\u{b7}".repeat(spaces))
}
