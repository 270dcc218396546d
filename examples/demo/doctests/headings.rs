const TEXT: &str = r"
# Title
Some words.
## Section
    # not a heading
";

fn main() {
    assert_eq!(demo::headings(TEXT), ["Title", "Section"]);
}
