fn f() { //{
  setup();
} //}
    body();
//{
hidden
//}
