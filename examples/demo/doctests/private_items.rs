let stack = demo::Stack::new();
let items = stack.items;
