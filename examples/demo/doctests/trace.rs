//{
use demo::trace;

//}
const STEPS: &str = "2
2 3
5
5 4
20";

fn main() {
    assert_eq!(trace("2 3 + 4 *"), STEPS);
}
