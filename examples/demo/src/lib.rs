//! A tiny reverse-Polish calculator whose doctests live in `doctests/`.
//!
//! Each example below is an ordinary Rust file, a whole program that is
//! also one of the crate's example targets; the lines a reader does not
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
    ///
    /// ```
    #[doc = include_doctest::include_doctest!("doctests/tour.rs", "push")]
    /// ```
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
    ///
    /// ```
    #[doc = include_doctest::include_doctest!("doctests/tour.rs", "len")]
    /// ```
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
///
/// A helper function in an example keeps its doc comment, paragraphs and
/// all:
///
/// ```
#[doc = include_doctest::include_doctest!("doctests/must_eval.rs")]
/// ```
///
/// Any whitespace parts the words, tabs and no-break spaces too:
///
/// ```
#[doc = include_doctest::include_doctest!("doctests/whitespace.rs")]
/// ```
pub fn eval(expr: &str) -> Result<i64, EvalError> {
    let mut stack = Stack::new();
    for word in expr.split_whitespace() {
        step(&mut stack, word)?;
    }
    match stack.len() {
        1 => Ok(stack.items[0]),
        n => Err(EvalError::Leftover(n)),
    }
}

/// The stack after each word of a reverse-Polish expression, bottom first,
/// one line per word, up to the first word that fails.
///
/// ```
#[doc = include_doctest::include_doctest!("doctests/trace.rs")]
/// ```
pub fn trace(expr: &str) -> String {
    let mut stack = Stack::new();
    let mut lines = Vec::new();
    for word in expr.split_whitespace() {
        if step(&mut stack, word).is_err() {
            break;
        }
        let items: Vec<String> = stack.items.iter().map(i64::to_string).collect();
        lines.push(items.join(" "));
    }
    lines.join("\n")
}

fn step(stack: &mut Stack, word: &str) -> Result<(), EvalError> {
    if let Ok(n) = word.parse() {
        stack.push(n);
        return Ok(());
    }
    let (b, a) = match (stack.pop(), stack.pop()) {
        (Some(b), Some(a)) => (b, a),
        _ => return Err(EvalError::Underflow),
    };
    stack.push(match word {
        "+" => a + b,
        "-" => a - b,
        "*" => a * b,
        "/" => divide(a, b),
        _ => return Err(EvalError::Unknown(word.to_string())),
    });
    Ok(())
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
/// with `#`.
///
/// ```
#[doc = include_doctest::include_doctest!("doctests/headings.rs")]
/// ```
pub fn headings(text: &str) -> Vec<&str> {
    text.lines()
        .filter(|line| line.starts_with('#'))
        .map(|line| line.trim_start_matches('#').trim())
        .collect()
}
