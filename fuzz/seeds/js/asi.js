a
(b)
i
++j
return
x
x = `a`
foo()
1 .toString()
a/*
*/b
a + +b - -c
