demo::divide(1, 0);
