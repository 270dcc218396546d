a // b
x //}
//{ tail
///
http://
