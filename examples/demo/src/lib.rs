//! A tiny reverse-Polish calculator whose doctests live in `doctests/`.
//!
//! Each example below is an ordinary Rust file; the lines a reader does not
//! need are marked with `//` (one line) or `//{` ... `//}` (a run of lines).
//!
//! ```
#![doc = include_doctest::include_doctest!("doctests/eval.rs")]
//! ```

#![deny(missing_docs)]

/// Why [`eval`] gave up.
#[derive(Debug, Clone, PartialEq, Eq)]
pub enum EvalError {
    /// An operator found fewer than two numbers on the stack.
    Underflow,
    /// A word is neither a number nor an operator.
    Unknown(String),
    /// The expression left other than exactly one number.
    Leftover(usize),
}

/// A stack of numbers.
///
/// ```
#[doc = include_doctest::include_doctest!("doctests/stack.rs")]
/// ```
///
/// The items are private:
///
/// ```compile_fail,E0616
#[doc = include_doctest::include_doctest!("doctests/private_items.rs")]
/// ```
#[derive(Debug, Default)]
pub struct Stack {
    items: Vec<i64>,
}

impl Stack {
    /// An empty stack.
    pub fn new() -> Self {
        Stack::default()
    }

    /// Puts `n` on top.
    pub fn push(&mut self, n: i64) {
        self.items.push(n);
    }

    /// Takes the top number off, if there is one.
    ///
    /// ```
    #[cfg_attr(doc, doc = include_doctest::include_doctest!("doctests/pop.rs"))]
    /// ```
    pub fn pop(&mut self) -> Option<i64> {
        self.items.pop()
    }

    /// How many numbers the stack holds.
    pub fn len(&self) -> usize {
        self.items.len()
    }

    /// Whether the stack holds no number.
    ///
    /// ```
    #[doc = include_doctest::include_doctest!("doctests/tabs.rs")]
    /// ```
    pub fn is_empty(&self) -> bool {
        self.items.is_empty()
    }
}

/// Evaluates a reverse-Polish expression of integers and `+ - * /`.
///
/// ```
#[doc = include_doctest::include_doctest!("doctests/eval.rs")]
/// ```
pub fn eval(expr: &str) -> Result<i64, EvalError> {
    let mut stack = Stack::new();
    for word in expr.split_whitespace() {
        if let Ok(n) = word.parse() {
            stack.push(n);
            continue;
        }
        let (Some(b), Some(a)) = (stack.pop(), stack.pop()) else {
            return Err(EvalError::Underflow);
        };
        stack.push(match word {
            "+" => a + b,
            "-" => a - b,
            "*" => a * b,
            "/" => divide(a, b),
            _ => return Err(EvalError::Unknown(word.to_string())),
        });
    }
    match stack.len() {
        1 => Ok(stack.items[0]),
        n => Err(EvalError::Leftover(n)),
    }
}

/// Integer division.
///
/// # Panics
///
/// When `b` is zero.
///
/// ```should_panic
#[doc = include_doctest::include_doctest!("doctests/divide_by_zero.rs")]
/// ```
pub fn divide(a: i64, b: i64) -> i64 {
    assert!(b != 0, "division by zero");
    a / b
}

/// The titles of the Markdown headings in `text`: the lines that start
/// with `#` after any indentation.
///
/// ```
#[doc = include_doctest::include_doctest!("doctests/headings.rs")]
/// ```
pub fn headings(text: &str) -> Vec<&str> {
    text.lines()
        .map(str::trim_start)
        .filter(|line| line.starts_with('#'))
        .map(|line| line.trim_start_matches('#').trim())
        .collect()
}
