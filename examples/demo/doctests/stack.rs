//{
use demo::Stack;

fn main() {
    //}
    let mut stack = Stack::new(); //
    for n in [1, 2, 3] {
        stack.push(n * 10);
    }
    assert_eq!(stack.pop(), Some(30));
    //{
}
//}
