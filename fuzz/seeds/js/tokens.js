/*! keep */ var a = b / c / d, re = /[/\]]+/gi; // line
x = `a${ {b: `c${d}`} }e` + 'q\'s' + "d\"q" + 0x1F + .5e-3 + 0b1 + 0o7;
<!-- html
--> also html
if (a) /re/.test(s)
return\u0061b
