//{
use demo::Stack;

// rustfmt would turn the tabs this example is about into spaces.
#[rustfmt::skip]
fn main() {
	//}
	let mut stack = Stack::new();
	if stack.is_empty() {
		stack.push(1);
		if stack.len() == 1 {
			stack.push(2);
		}
	}
	assert!(!stack.is_empty());
	//{
}
//}
