//{
fn main() {
    //}
    demo::divide(1, 0);
    //{
}
//}
