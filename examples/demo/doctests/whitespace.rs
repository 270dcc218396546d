//{
use demo::eval;

//}
// Words may be parted by any whitespace: line breaks, tabs, no-break
// spaces. The literal means the same in the doctest as in this file.
const EXPR: &str = "2 3
	+ 4
 *";

fn main() {
    assert_eq!(EXPR, "2 3\n\t+ 4\n\u{a0}*");
    assert_eq!(eval(EXPR), Ok(20));
}
