use demo::Stack;

fn main() {
    let mut stack = Stack::new();
    // region: push
    stack.push(1);
    stack.push(2);
    assert_eq!(stack.pop(), Some(2));
    // endregion: push

    // region: len
    assert_eq!(stack.len(), 1);
    stack.push(5);
    assert_eq!(stack.len(), 2);
    // endregion: len
}
