a = "unterminated
`open ${x
/* open
