#!/usr/bin/env python3
"""The corpus check's JSON and XML judges: a checker that calls a real change equivalent, or a
harmless one different, would make every corpus figure wrong."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import equiv  # noqa: E402


class JSONCheck(unittest.TestCase):
    def test_cases(self):
        cases = [
            # (input, output, expected status)
            (b'{ "a" : [ 1 , 2 ] , "b" : null }', b'{"a":[1,2],"b":null}', "equivalent"),
            (b'"caf\\u00e9"', b'"caf\xc3\xa9"', "equivalent"),  # same string, other escape
            (b'{"a": 12.50}', b'{"a":12.5}', "different"),  # number texts must stay
            (b'{"a": 1, "a": 2}', b'{"a":2}', "different"),  # duplicate members count
            (b'{"a": 1, "b": 2}', b'{"b":2,"a":1}', "different"),  # order counts
            (b'[1, 2]', b'[1,2', "different"),  # output does not parse
            (b'[1, 2,]', b'[1,2]', "skipped"),  # input does not parse
        ]
        for inp, out, want in cases:
            with self.subTest(inp=inp, out=out):
                self.assertEqual(equiv.check_json(inp, out)[0], want)


class XMLCheck(unittest.TestCase):
    def test_cases(self):
        cases = [
            # (input, output, expected status, expected rule or None)
            (b'<a>\n  <b></b>\n  <!-- c -->\n</a>', b'<a><b/></a>', "equivalent", None),
            (b"<a x = 'y' >t  u</a>", b'<a x="y">t u</a>', "equivalent", None),
            (b'<a><![CDATA[x<y]]></a>', b'<a>x&lt;y</a>', "equivalent", None),
            (b'<a>for <b>y</b></a>', b'<a>for<b>y</b></a>', "different",
             "white space next to a tag dropped"),
            (b"<?xml-stylesheet href='a'?><a/>", b'<?xml-stylesheet href="a"?><a/>', "different",
             "processing instruction re-quoted"),
            (b'<a>x</a>', b'<a>y</a>', "different", None),
            (b'<a b="1"/>', b'<a b="2"/>', "different", None),
            (b'<a/>', b'<a>', "different", None),
            (b'<a>', b'<a/>', "skipped", None),
        ]
        for inp, out, want, rule in cases:
            with self.subTest(inp=inp, out=out):
                status, _, forced = equiv.check_xml(inp, out)
                self.assertEqual((status, forced), (want, rule))


if __name__ == "__main__":
    unittest.main()
