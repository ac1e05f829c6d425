"""The Python module: every language, both input types, options, files, bad input with its
position, and many threads at once on shared and separate option sets."""

import os
import tempfile
import threading
import unittest

import dazuzed

LANGUAGES = [
    ("text/css", "a { color : #ff0000 ; margin : 0px }", "a{color:red;margin:0}"),
    ("text/css;inline=1", "color : #FFFFFF", "color:#fff"),
    ("text/javascript", "var a = 1 ;\n// c\nreturn a", "var a=1;return a"),
    ("application/json", '{ "a" : [ 1 , 2 ] , "é" : "ü" }', '{"a":[1,2],"é":"ü"}'),
    ("application/ld+json", "[ 1 ]", "[1]"),
    ("text/xml", "<a> x <!-- c --> <b/> </a>", "<a>x<b/></a>"),
    ("text/html", "<ul> <li> a  </li> <li>b</li> </ul>", "<ul><li>a<li>b</ul>"),
    ("image/svg+xml", '<svg> <path d="M 1.234 5.678 L 2 2"/> </svg>', '<svg><path d="M1.234 5.678 2 2"/></svg>'),
]


class Languages(unittest.TestCase):
    def test_every_language_as_str_and_bytes(self):
        for mimetype, src, want in LANGUAGES:
            with self.subTest(mimetype=mimetype):
                got = dazuzed.minify(mimetype, src)
                self.assertIsInstance(got, str)
                self.assertEqual(got, want)
                got = dazuzed.minify(mimetype, src.encode())
                self.assertIsInstance(got, bytes)
                self.assertEqual(got, want.encode())
                self.assertEqual(dazuzed.minify(mimetype, bytearray(src.encode())), want.encode())
                self.assertEqual(dazuzed.minify(mimetype, memoryview(src.encode())), want.encode())

    def test_options(self):
        css = "a { width : 0.1234px }"
        self.assertEqual(dazuzed.minify("text/css", css), "a{width:.1234px}")
        self.assertEqual(dazuzed.minify("text/css", css, css_decimals=2), "a{width:.12px}")
        self.assertEqual(dazuzed.minify("text/css", css, css_decimals=-1), "a{width:.1234px}")
        svg = '<svg><path d="M 1.234 5.678"/></svg>'
        self.assertEqual(dazuzed.minify("image/svg+xml", svg, svg_decimals=1), '<svg><path d="M1.2 5.7"/></svg>')
        html = "<ul> <li> a  </li> </ul>"
        self.assertEqual(dazuzed.minify("text/html", html, html_keep_end_tags=True), "<ul><li>a</li></ul>")
        xml = "<a> x <b/> </a>"
        self.assertEqual(dazuzed.minify("text/xml", xml, xml_keep_whitespace=True), "<a> x <b/> </a>")
        self.assertEqual(dazuzed.minify("text/xml", xml, xml_keep_whitespace=False), "<a>x<b/></a>")
        with self.assertRaisesRegex(ValueError, "unknown option css-decimal"):
            dazuzed.minify("text/css", css, css_decimal=2)
        with self.assertRaisesRegex(ValueError, "xml-keep-whitespace"):
            dazuzed.minify("text/xml", xml, xml_keep_whitespace=2)
        with self.assertRaises(TypeError):
            dazuzed.minify("text/css", css, css_decimals="2")
        link = '<a href="http://b.org/x">x</a>'
        self.assertEqual(dazuzed.minify("text/html", link, url="http://example.com/"), "<a href=//b.org/x>x</a>")
        self.assertEqual(dazuzed.minify("text/html", link), "<a href=http://b.org/x>x</a>")
        with self.assertRaisesRegex(ValueError, "option url"):
            dazuzed.minify("text/html", link, url="example.com")
        with self.assertRaises(TypeError):
            dazuzed.minify("text/html", link, url=1)
        with self.assertRaises(TypeError):
            dazuzed.minify("text/css", 42)

    def test_empty_and_large(self):
        self.assertEqual(dazuzed.minify("text/css", ""), "")
        self.assertEqual(dazuzed.minify("text/css", b""), b"")
        big = "a { color : #ff0000 }\n" * 100000
        self.assertEqual(dazuzed.minify("text/css", big), "a{color:red}" * 100000)

    def test_result_as_long_as_shorter_or_longer_than_the_input(self):
        # bytes results are written into a bytes object of the input's size, then cut; one
        # longer than its input is made again in a growing buffer.
        cases = [
            ("text/css", "a{b:c}", "a{b:c}"),
            ("text/css", "a { b : c }      ", "a{b:c}"),
            ("text/html", "<a href=x'y>", "<a href=\"x'y\">"),
            ("text/html", "<b>", "<b>"),
        ]
        for mimetype, piece, want in cases:
            for k in (1, 20000):
                with self.subTest(mimetype=mimetype, piece=piece, k=k):
                    self.assertEqual(dazuzed.minify(mimetype, (piece * k).encode()), (want * k).encode())
                    self.assertEqual(dazuzed.minify(mimetype, piece * k), want * k)

    def test_str_of_every_width(self):
        # A str's characters are one, two or four bytes wide; its UTF-8 is made here, with runs
        # of ASCII taken eight at a time, so runs long and short go around each kind.
        for chars in ("é\xff", "é€中", "é€😀\U0010ffff"):
            for run in (0, 1, 7, 8, 9, 40):
                body = "".join(c + "a" * ((run + i) % 11) for i, c in enumerate(chars * 3)) + "b" * run
                with self.subTest(chars=chars, run=run):
                    self.assertEqual(dazuzed.minify("application/json", '[ "%s" ]' % body), '["%s"]' % body)

    def test_str_result_at_its_narrowest_width(self):
        # A str result is decoded at the width its widest character needs, which must be the
        # interpreter's own choice (a str of the wrong width compares unequal); a non-ASCII str
        # may give an ASCII result, and the other way round.
        cases = [
            ("/* — */ a { b : c }\n", "a{b:c}"),
            ("/* — */ a { b : é }\n", "a{b:é}"),
            ("/* 😀 */ a { b : '€' }\n", "a{b:'€'}"),
            ("/* é */ a { b : '😀' }\n", "a{b:'😀'}"),
            ("a { b : c }\n", "a{b:c}"),
        ]
        for piece, want in cases:
            for k in (1, 5000):
                with self.subTest(piece=piece, k=k):
                    got = dazuzed.minify("text/css", piece * k)
                    self.assertEqual(got, want * k)
                    self.assertEqual(got.isascii(), want.isascii())
                    self.assertEqual(dazuzed.minify("text/css", (piece * k).encode()), (want * k).encode())

    def test_version(self):
        self.assertRegex(dazuzed.__version__, r"^\d+\.\d+\.\d+")


class BadInput(unittest.TestCase):
    CASES = [
        ("application/json", '{"a": 1,\n "b": x}', "unexpected character 'x'", 15, 2, 7),
        ("application/json", "[1,\n2,,3]", "unexpected character ','", 6, 2, 3),
        ("application/json", '{"a": "abc', "unexpected end of input in string", 10, 1, 11),
        ("text/html", "<p>\n<b>a\0</b>", "unexpected null character", 8, 2, 5),
        ("image/svg+xml", "<svg>\0</svg>", "unexpected null character", 5, 1, 6),
        ("text/xml", "<a>\n<b>xx\0yy</b></a>", "unexpected null character", 9, 2, 6),
    ]

    def test_errors_with_position(self):
        for mimetype, src, message, offset, line, column in self.CASES:
            for data in (src, src.encode()):
                with self.subTest(mimetype=mimetype, data=data):
                    with self.assertRaises(dazuzed.Error) as cm:
                        dazuzed.minify(mimetype, data)
                    e = cm.exception
                    self.assertEqual(e.message, message)
                    self.assertEqual((e.offset, e.line, e.column), (offset, line, column))
                    self.assertEqual(str(e), "%s at line %d, column %d" % (message, line, column))

    def test_errors_with_position_in_a_str_that_is_not_ascii(self):
        # Its UTF-8 is made here and minified in place; the position is found on the text as
        # it was (offsets and columns count UTF-8 bytes).
        for src in ('{"é": 1,\n "b": x}', '{"€": 1,\n "b": x}', '{"😀": 1,\n "b": x}'):
            with self.subTest(src=src):
                with self.assertRaises(dazuzed.Error) as cm:
                    dazuzed.minify("application/json", src)
                e = cm.exception
                first = len(src.split("\n")[0].encode()) + 1
                self.assertEqual((e.message, e.offset, e.line, e.column), ("unexpected character 'x'", first + 6, 2, 7))

    def test_no_minifier(self):
        for mimetype in ("text/unknown", "text/CSS", ""):
            with self.assertRaises(dazuzed.Error) as cm:
                dazuzed.minify(mimetype, "x")
            e = cm.exception
            self.assertEqual(e.message, "minifier does not exist for mimetype")
            self.assertIsNone(e.offset)
            self.assertIsNone(e.line)
            self.assertEqual(str(e), e.message)
        self.assertTrue(issubclass(dazuzed.Error, Exception))

    def test_bad_utf8_round_trips(self):
        # Lone surrogates cannot be encoded; undecodable output bytes come back escaped.
        with self.assertRaises(UnicodeEncodeError):
            dazuzed.minify("text/css", "a{b:'\udc80'}")
        self.assertEqual(dazuzed.minify("text/css", b"a { b : '\xff' }"), b"a{b:'\xff'}")


class Files(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def path(self, name):
        return os.path.join(self.dir.name, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)
        return self.path(name)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def test_to_memory_and_to_file(self):
        src = self.write("a.css", b"a { color : #ff0000 }")
        self.assertEqual(dazuzed.minify_file(src), b"a{color:red}")
        self.assertIsNone(dazuzed.minify_file(src, self.path("b.css")))
        self.assertEqual(self.read("b.css"), b"a{color:red}")
        # In place, as a path-like object, with options.
        import pathlib
        num = self.write("n.css", b"a { width : 1.23456px }")
        dazuzed.minify_file(pathlib.Path(num), pathlib.Path(num), css_decimals=1)
        self.assertEqual(self.read("n.css"), b"a{width:1.2px}")
        # An explicit mimetype over an unknown extension.
        data = self.write("data.txt", b'{ "a" : 1 }')
        self.assertEqual(dazuzed.minify_file(data, mimetype="application/json"), b'{"a":1}')

    def test_failures(self):
        with self.assertRaises(dazuzed.Error) as cm:
            dazuzed.minify_file(self.write("x.txt", b"x"))
        self.assertIn("x.txt", cm.exception.message)
        with self.assertRaises(FileNotFoundError):
            dazuzed.minify_file(self.path("missing.css"))
        bad = self.write("bad.json", b"[1,\n,2]")
        for out in (None, self.path("out.json")):
            with self.assertRaises(dazuzed.Error) as cm:
                dazuzed.minify_file(bad, out)
            self.assertEqual((cm.exception.line, cm.exception.column), (2, 1))
        self.assertFalse(os.path.exists(self.path("out.json")))
        self.assertEqual(sorted(os.listdir(self.dir.name)), ["bad.json", "x.txt"])


class Threads(unittest.TestCase):
    def test_many_threads_at_once(self):
        errors = []
        barrier = threading.Barrier(8)

        def work(seed):
            try:
                barrier.wait()
                for i in range(300):
                    k = (seed + i) % 4
                    if k == 0:
                        got = dazuzed.minify("text/css", "a%d { width : 0.%d5px }" % (i, i), css_decimals=seed % 3)
                        want = dazuzed.minify("text/css", "a%d{width:.%d5px}" % (i, i), css_decimals=seed % 3)
                        assert got == want, (got, want)
                    elif k == 1:
                        assert dazuzed.minify("application/json", b"[ %d ]" % i) == b"[%d]" % i
                    elif k == 2:
                        assert dazuzed.minify("text/xml", "<r> <v>%d</v> </r>" % i) == "<r><v>%d</v></r>" % i
                    else:
                        try:
                            dazuzed.minify("application/json", "[%d,\n,1]" % i)
                            raise AssertionError("bad JSON accepted")
                        except dazuzed.Error as e:
                            assert (e.line, e.column) == (2, 1), str(e)
            except Exception as e:  # reported by the main thread
                errors.append(e)

        threads = [threading.Thread(target=work, args=(n,)) for n in range(8)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(errors, [])

    def test_gil_is_released(self):
        # While one thread minifies a large input, another keeps running Python code.
        big = b"a { color : #ff0000 }\n" * 400000
        ticks = []
        done = threading.Event()

        def ticker():
            while not done.is_set():
                ticks.append(1)

        t = threading.Thread(target=ticker)
        t.start()
        try:
            before = len(ticks)
            for _ in range(3):
                dazuzed.minify("text/css", big)
            during = len(ticks) - before
        finally:
            done.set()
            t.join()
        self.assertGreater(during, 100)


if __name__ == "__main__":
    unittest.main()
