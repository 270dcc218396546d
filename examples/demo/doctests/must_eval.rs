//{
use demo::eval;

//}
/// Evaluates an expression that is known to be valid.
///
/// # Panics
///
/// When it is not.
fn must_eval(expr: &str) -> i64 {
    eval(expr).unwrap()
}

fn main() {
    assert_eq!(must_eval("6 7 *"), 42);
}
