let text = r"
# Title
Some words.
## Section
";
assert_eq!(demo::headings(text), ["Title", "Section"]);
