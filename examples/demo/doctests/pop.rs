//{
fn main() {
    //}
    let mut stack = demo::Stack::new(); //
    stack.push(7);
    assert_eq!(stack.pop(), Some(7));
    assert_eq!(stack.pop(), None);
    //{
}
//}
