'use strict';
// The Node.js addon: every language as string and Buffer, options, files, bad input with its
// position, and many concurrent async calls.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const v8 = require('node:v8');
const vm = require('node:vm');

const dazuzed = require(process.env.DAZUZED_NODE_PACKAGE || path.join(__dirname, '..'));

const languages = [
  ['text/css', 'a { color : #ff0000 ; margin : 0px }', 'a{color:red;margin:0}'],
  ['text/css;inline=1', 'color : #FFFFFF', 'color:#fff'],
  ['text/javascript', 'var a = 1 ;\n// c\nreturn a', 'var a=1;return a'],
  ['application/json', '{ "a" : [ 1 , 2 ] , "é" : "ü" }', '{"a":[1,2],"é":"ü"}'],
  ['application/ld+json', '[ 1 ]', '[1]'],
  ['text/xml', '<a> x <!-- c --> <b/> </a>', '<a>x<b/></a>'],
  ['text/html', '<ul> <li> a  </li> <li>b</li> </ul>', '<ul><li>a<li>b</ul>'],
  ['image/svg+xml', '<svg> <path d="M 1.234 5.678 L 2 2"/> </svg>', '<svg><path d="M1.234 5.678 2 2"/></svg>'],
];

const bad = [
  ['application/json', '{"a": 1,\n "b": x}', "unexpected character 'x'", 15, 2, 7],
  ['application/json', '[1,\n2,,3]', "unexpected character ','", 6, 2, 3],
  ['application/json', '{"a": "abc', 'unexpected end of input in string', 10, 1, 11],
  ['text/html', '<p>\n<b>a\0</b>', 'unexpected null character', 8, 2, 5],
  ['image/svg+xml', '<svg>\0</svg>', 'unexpected null character', 5, 1, 6],
  ['text/xml', '<a>\n<b>xx\0yy</b></a>', 'unexpected null character', 9, 2, 6],
  ['application/json', '{"é€😀": 1,\n "b": x}', "unexpected character 'x'", 23, 2, 7],  // UTF-8 bytes
];

function isPlaced(e, reason, offset, line, column) {
  return e instanceof Error && e.code === 'DAZUZED_ERR_INPUT' && e.reason === reason &&
    e.offset === offset && e.line === line && e.column === column &&
    e.message === `${reason} at line ${line}, column ${column}`;
}

test('every language, as string, Buffer and Uint8Array', async () => {
  for (const [mimetype, src, want] of languages) {
    const s = dazuzed.minify(mimetype, src);
    assert.strictEqual(typeof s, 'string');
    assert.strictEqual(s, want, mimetype);
    const b = dazuzed.minify(mimetype, Buffer.from(src));
    assert.ok(Buffer.isBuffer(b));
    assert.strictEqual(b.toString(), want, mimetype);
    assert.strictEqual(Buffer.from(dazuzed.minify(mimetype, new TextEncoder().encode(src))).toString(), want);
    assert.strictEqual(await dazuzed.minifyAsync(mimetype, src), want);
    const ab = await dazuzed.minifyAsync(mimetype, Buffer.from(src));
    assert.ok(Buffer.isBuffer(ab));
    assert.strictEqual(ab.toString(), want);
  }
  assert.strictEqual(dazuzed.minify('text/css', ''), '');
  assert.strictEqual(dazuzed.minify('text/css', Buffer.alloc(0)).length, 0);
  assert.match(dazuzed.version, /^\d+\.\d+\.\d+/);
});

test('strings cross as UTF-8 and back, whatever their characters', async () => {
  // Runs of ASCII long and short around 2-, 3- and 4-byte characters and lone surrogates, which
  // become U+FFFD as in Buffer.from(string).
  const parts = ['é', 'ü', '€', '中文', '😀', '\u{10ffff}', '\ud800', '\udfff', 'x'.repeat(37), 'y'];
  for (let i = 0; i < 200; i++) {
    let body = '';
    for (let k = 0; k < 1 + (i % 7); k++) body += parts[(i * 7 + k * 3) % parts.length] + 'a'.repeat((i + k) % 19);
    const src = `{ "k" : "${body}" }`;
    const want = JSON.stringify({k: Buffer.from(body).toString()});
    assert.strictEqual(dazuzed.minify('application/json', src), want);
    assert.strictEqual(dazuzed.minify('application/json', Buffer.from(src)).toString(), want);
    assert.strictEqual(await dazuzed.minifyAsync('application/json', src), want);
  }
});

test('large results: the same bytes however the Buffer is made', async () => {
  // A large result is written into a Buffer of the input's size, then given whole, as a view
  // of its start or as a copy; one longer than its input is made again in a growing buffer.
  const cases = [
    ['text/css', 'a{b:c}', 'a{b:c}'],               // as long as the input
    ['text/css', 'a{b: c}', 'a{b:c}'],              // a view of most of it
    ['text/css', 'a { b : c }      ', 'a{b:c}'],    // under half of it: a copy
    ['text/html', "<a href=x'y>", '<a href="x\'y">'],  // longer than the input
    ['application/json', '[ "é€😀" ] ', '["é€😀"]'],
    ['application/json', '[ "café" ] ', '["café"]'],  // a Latin-1 string result
  ];
  for (const [mimetype, piece, want] of cases) {
    const k = Math.ceil(100000 / piece.length);
    const src = mimetype === 'application/json' ? `[${(piece.trim() + ',').repeat(k)}0]` : piece.repeat(k);
    const expected = mimetype === 'application/json' ? `[${(want + ',').repeat(k)}0]` : want.repeat(k);
    for (const b of [dazuzed.minify(mimetype, Buffer.from(src)), await dazuzed.minifyAsync(mimetype, Buffer.from(src))]) {
      assert.ok(Buffer.isBuffer(b), mimetype);
      assert.strictEqual(b.toString(), expected, `${mimetype} ${piece}`);
      assert.ok(b.buffer.byteLength <= 2 * b.length, `${mimetype} ${piece}: ${b.buffer.byteLength} bytes held`);
    }
    assert.strictEqual(dazuzed.minify(mimetype, src), expected);
    assert.strictEqual(await dazuzed.minifyAsync(mimetype, src), expected);
  }
});

test('large strings: one-byte and two-byte, in and out', async () => {
  // Large strings are read in pieces of 8192 characters and large results made as external
  // strings: one-byte (ASCII, Latin-1 narrowed in place) or two-byte. Pieces of odd length
  // put every kind of character, and surrogate pairs, across the pieces' edges.
  const pair = '["' + 'x'.repeat(8189) + '😀' + 'y'.repeat(70000) + '"]';  // a pair across 8192
  const cases = [
    ['text/css', 'a { b : c }\n'.repeat(20000)],                    // ASCII in and out
    ['application/json', `[${'"café" , '.repeat(20000)}0]`],        // Latin-1 in and out
    ['text/css', '/* — */ a { b : é }\n'.repeat(20000)],            // two-byte in, Latin-1 out
    ['text/css', '/* é */ a { b : c }\n'.repeat(20000)],            // Latin-1 in, ASCII out
    ['application/json', `[${'"é€😀x" , '.repeat(20000)}0]`],       // two-byte in and out
    ['application/json', `[${'"\ud800" , '.repeat(20000)}0]`],      // lone surrogates: U+FFFD
    ['application/json', pair],
  ];
  for (const [mimetype, src] of cases) {
    const want = dazuzed.minify(mimetype, Buffer.from(src)).toString();
    assert.ok(want.length >= 64 * 1024, `${mimetype} ${src.slice(0, 20)}`);
    assert.strictEqual(dazuzed.minify(mimetype, src), want, `${mimetype} ${src.slice(0, 20)}`);
    assert.strictEqual(await dazuzed.minifyAsync(mimetype, src), want, `${mimetype} ${src.slice(0, 20)}`);
  }
});

test('a string is read whatever V8 made of it', async () => {
  // A flat string in V8's heap is read where it lies; a concatenation, a slice or an external
  // string (a large result of minify itself) is copied out in pieces. One-byte and two-byte,
  // small and large.
  for (const body of ['a { b : c } /* é */ ', 'a { b : c } /* — 😀 */ ']) {
    for (const k of [1, 12000]) {
      const flat = Buffer.from(body.repeat(k)).toString();
      const want = dazuzed.minify('text/css', Buffer.from(flat)).toString();
      const external = dazuzed.minify('text/css', ' ' + flat);  // itself large for k = 12000
      const kinds = {flat, cons: body.repeat(k - 1) + body, sliced: ('x' + flat).slice(1), external};
      for (const [kind, s] of Object.entries(kinds)) {
        assert.strictEqual(dazuzed.minify('text/css', s), want, `${kind} ${k} ${body}`);
        assert.strictEqual(await dazuzed.minifyAsync('text/css', s), want, `${kind} ${k} ${body}`);
      }
    }
  }
});

test('results decode from UTF-8 as buffer.toString() decodes, in whatever pieces they come', () => {
  // A result is decoded as the minifier writes it, through a buffer of 16 KiB: one-byte while
  // its characters are Latin-1, widened at the first that is not. Each sequence, valid or not,
  // between ASCII, written in pieces that cut it anywhere, from either start; and texts around
  // the buffer's size, the size from which results are external strings and that from which
  // they are written past the cache, with the sequence across the buffer's end.
  const sequences = [
    [0xc3, 0xa9], [0xc2, 0x80], [0xdf, 0xbf], [0xe2, 0x80, 0x94], [0xef, 0xbf, 0xbf], [0xe0, 0xa0, 0x80],
    [0xf0, 0x9f, 0x98, 0x80], [0xf4, 0x8f, 0xbf, 0xbf],
    [0xc3], [0xe2, 0x80], [0xf0, 0x9f, 0x98], [0xe2, 0x41], [0xf0, 0x9f, 0x41],  // cut short
    [0x80], [0xbf, 0xbf], [0xc0, 0x80], [0xc1, 0xbf], [0xe0, 0x80, 0x80], [0xf0, 0x8f, 0xbf, 0xbf],  // overlong
    [0xed, 0xa0, 0x80], [0xed, 0xbf, 0xbf], [0xf4, 0x90, 0x80, 0x80], [0xf5, 0x80], [0xf8], [0xff],
    [0xc3, 0xa9, 0xe2, 0x80, 0x94, 0xc3],
  ];
  for (const seq of sequences) {
    for (const before of [0, 1, 15, 16, 17]) {
      const b = Buffer.concat([Buffer.alloc(before, 'a'), Buffer.from(seq), Buffer.from('z')]);
      for (const piece of [1, 2, 3, 5, 1 << 20]) {
        for (const wide of [false, true]) {
          assert.strictEqual(dazuzed._decodeUtf8(b, piece, wide), b.toString(), `${b.toString('hex')} ${piece} ${wide}`);
        }
      }
    }
  }
  for (const size of [16384, 65535, 65536, 300000]) {
    for (const seq of [[0xc3, 0xa9], [0xe2, 0x80, 0x94], [0xf0, 0x9f, 0x98, 0x80], [0xe2, 0x80], [0xff]]) {
      for (const at of [size - 2, size - 1, 16383, 16382]) {
        const b = Buffer.concat([Buffer.alloc(at, 'x'), Buffer.from(seq), Buffer.alloc(Math.max(size - at - seq.length, 0), 'y')]);
        for (const piece of [7, 4096, 1 << 20]) {
          for (const wide of [false, true]) {
            assert.strictEqual(dazuzed._decodeUtf8(b, piece, wide), b.toString(), `${size} ${seq} at ${at} ${piece} ${wide}`);
          }
        }
      }
    }
  }
  assert.strictEqual(dazuzed._decodeUtf8(Buffer.alloc(0), 1, true), '');
});

test('a large string result is memory V8 knows of and gives back', {skip: process.env.DAZUZED_NODE_API_ONLY}, () => {
  // An external string's memory counts as the isolate's external memory, which drives its
  // collector; without that, results would pile up between collections.
  v8.setFlagsFromString('--expose-gc');
  const gc = vm.runInNewContext('gc');
  const src = 'a { b : c }\n'.repeat(100000);
  const external = () => {
    gc();
    gc();  // array buffers of earlier tests may still be swept after the first
    return process.memoryUsage().external;
  };
  let s = dazuzed.minify('text/css', src);
  const n = s.length;
  const held = external();
  s = null;
  const freed = held - external();
  assert.ok(Math.abs(freed - n) < 16 * 1024, `${freed} bytes given back for ${n}`);
});

test('options', async () => {
  const css = 'a { width : 0.1234px }';
  assert.strictEqual(dazuzed.minify('text/css', css), 'a{width:.1234px}');
  assert.strictEqual(dazuzed.minify('text/css', css, {cssDecimals: 2}), 'a{width:.12px}');
  assert.strictEqual(dazuzed.minify('text/css', css, {'css-decimals': 1}), 'a{width:.1px}');
  assert.strictEqual(await dazuzed.minifyAsync('text/css', css, {cssDecimals: 2}), 'a{width:.12px}');
  assert.strictEqual(dazuzed.minify('text/css', css, {}), 'a{width:.1234px}');
  assert.strictEqual(dazuzed.minify('text/xml', '<a> x </a>', {xmlKeepWhitespace: true}), '<a> x </a>');
  assert.strictEqual(dazuzed.minify('image/svg+xml', '<svg><path d="M 1.234 5.678"/></svg>', {svgDecimals: 1}),
                     '<svg><path d="M1.2 5.7"/></svg>');
  assert.strictEqual(dazuzed.minify('text/html', '<ul> <li> a  </li> </ul>', {htmlKeepEndTags: true}), '<ul><li>a</li></ul>');
  assert.throws(() => dazuzed.minify('text/css', css, {cssDecimal: 2}),
                (e) => e.code === 'DAZUZED_ERR_ARGUMENT' && /unknown option css-decimal/.test(e.message));
  assert.throws(() => dazuzed.minify('text/css', css, {cssDecimals: 1.5}), TypeError);
  assert.throws(() => dazuzed.minify('text/css', css, {cssDecimals: '2'}), TypeError);
  const link = '<a href="http://b.org/x">x</a>';
  assert.strictEqual(dazuzed.minify('text/html', link, {url: 'http://example.com/'}), '<a href=//b.org/x>x</a>');
  assert.strictEqual(dazuzed.minify('text/html', link), '<a href=http://b.org/x>x</a>');
  assert.throws(() => dazuzed.minify('text/html', link, {url: 'example.com'}),
                (e) => e.code === 'DAZUZED_ERR_ARGUMENT' && /option url/.test(e.message));
  assert.throws(() => dazuzed.minify('text/html', link, {url: 1}), TypeError);
  assert.throws(() => dazuzed.minify('text/css', css, 5), TypeError);
  assert.throws(() => dazuzed.minify('text/css', 42), TypeError);
  assert.throws(() => dazuzed.minify(42, css), TypeError);
  assert.throws(() => dazuzed.minifyAsync('text/css', 42), TypeError);
});

test('bad input: Error objects with the position, sync and async', async () => {
  for (const [mimetype, src, reason, offset, line, column] of bad) {
    assert.throws(() => dazuzed.minify(mimetype, src), (e) => isPlaced(e, reason, offset, line, column));
    assert.throws(() => dazuzed.minify(mimetype, Buffer.from(src)), (e) => isPlaced(e, reason, offset, line, column));
    await assert.rejects(dazuzed.minifyAsync(mimetype, src), (e) => isPlaced(e, reason, offset, line, column));
  }
  for (const mimetype of ['text/unknown', 'text/CSS', '']) {
    assert.throws(() => dazuzed.minify(mimetype, 'x'), (e) =>
      e.code === 'DAZUZED_ERR_NO_MINIFIER' && e.message === 'minifier does not exist for mimetype' &&
      e.offset === null && e.line === null);
  }
});

test('workers make large string results of their own, alive when the worker ends', async () => {
  const {Worker} = require('node:worker_threads');
  const pkg = process.env.DAZUZED_NODE_PACKAGE || path.join(__dirname, '..');
  const code = `
    const d = require(${JSON.stringify(pkg)});
    const kept = [];
    for (let i = 0; i < 8; i++) kept.push(d.minify('text/css', (i % 2 ? 'a { b : c }\\n' : 'a { b : é—c }\\n').repeat(20000)));
    require('node:worker_threads').parentPort.postMessage(kept.map((s) => s.length));`;
  const lengths = await Promise.all([0, 1, 2].map(() => new Promise((resolve, reject) => {
    const w = new Worker(code, {eval: true});
    w.once('message', resolve);
    w.once('error', reject);
  })));
  for (const l of lengths) assert.deepStrictEqual(l, [160000, 120000, 160000, 120000, 160000, 120000, 160000, 120000]);
});

test('an options getter that minifies does not disturb the call it is read for', () => {
  // The options are read before the input is converted into the thread's scratch memory,
  // which a call made from a getter takes over (and here outgrows).
  const src = 'a { b : c }\n'.repeat(5000);
  const options = {get cssDecimals() { dazuzed.minify('text/css', 'x { y : z }'.repeat(50000)); return 2; }};
  assert.strictEqual(dazuzed.minify('text/css', src, options), 'a{b:c}'.repeat(5000));
  assert.strictEqual(dazuzed.minify('text/css', `é${src}`, options), `é${'a{b:c}'.repeat(5000)}`);
});

test('files', () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'dazuzed-node-'));
  try {
    const p = (name) => path.join(dir, name);
    fs.writeFileSync(p('a.css'), 'a { color : #ff0000 }');
    assert.strictEqual(dazuzed.minifyFile(p('a.css')).toString(), 'a{color:red}');
    assert.strictEqual(dazuzed.minifyFile(p('a.css'), p('b.css')), undefined);
    assert.strictEqual(fs.readFileSync(p('b.css'), 'utf8'), 'a{color:red}');
    fs.writeFileSync(p('n.css'), 'a { width : 1.23456px }');
    dazuzed.minifyFile(p('n.css'), p('n.css'), {cssDecimals: 1});
    assert.strictEqual(fs.readFileSync(p('n.css'), 'utf8'), 'a{width:1.2px}');
    fs.writeFileSync(p('data.txt'), '{ "a" : 1 }');
    assert.strictEqual(dazuzed.minifyFile(p('data.txt'), null, {mimetype: 'application/json'}).toString(), '{"a":1}');

    assert.throws(() => dazuzed.minifyFile(p('data.txt')), (e) => e.code === 'DAZUZED_ERR_NO_MINIFIER' && e.message.includes('data.txt'));
    assert.throws(() => dazuzed.minifyFile(p('missing.css')), (e) => e.code === 'DAZUZED_ERR_IO');
    fs.writeFileSync(p('bad.json'), '[1,\n,2]');
    for (const out of [undefined, p('out.json')]) {
      assert.throws(() => dazuzed.minifyFile(p('bad.json'), out), (e) => isPlaced(e, "unexpected character ','", 4, 2, 1));
    }
    assert.ok(!fs.existsSync(p('out.json')));
    assert.deepStrictEqual(fs.readdirSync(dir).sort(), ['a.css', 'b.css', 'bad.json', 'data.txt', 'n.css']);
  } finally {
    fs.rmSync(dir, {recursive: true, force: true});
  }
});

test('concurrent async calls on the thread pool', async () => {
  const calls = [];
  for (let i = 0; i < 400; i++) {
    switch (i % 4) {
      case 0:
        calls.push(dazuzed.minifyAsync('text/css', `a${i} { width : 0.${i}5px }`, {cssDecimals: i % 3})
          .then((got) => assert.strictEqual(got, dazuzed.minify('text/css', `a${i}{width:.${i}5px}`, {cssDecimals: i % 3}))));
        break;
      case 1:
        calls.push(dazuzed.minifyAsync('application/json', Buffer.from(`[ ${i} ]`))
          .then((got) => assert.strictEqual(got.toString(), `[${i}]`)));
        break;
      case 2: {
        // The input is copied at the call: changing the Buffer afterwards changes nothing.
        const b = Buffer.from(`<r> <v>${i}</v> </r>`);
        calls.push(dazuzed.minifyAsync('text/xml', b).then((got) => assert.strictEqual(got.toString(), `<r><v>${i}</v></r>`)));
        b.fill(0);
        break;
      }
      default:
        calls.push(assert.rejects(dazuzed.minifyAsync('application/json', `[${i},\n,1]`),
                                  (e) => e.line === 2 && e.column === 1));
    }
  }
  await Promise.all(calls);
  // A large input does not block the event loop.
  const big = 'a { color : #ff0000 }\n'.repeat(400000);
  let ticks = 0;
  const timer = setInterval(() => ticks++, 1);
  const out = await Promise.all([1, 2, 3, 4].map(() => dazuzed.minifyAsync('text/css', big)));
  clearInterval(timer);
  for (const o of out) assert.strictEqual(o.length, 'a{color:red}'.length * 400000);
  assert.ok(ticks > 0);
});
