café = " ";  x y 中文 € �
