// Compiled with tsc --noEmit --strict (never run): the declarations type what the addon returns,
// and refuse what it refuses.
import * as dazuzed from '../../index';

const s: string = dazuzed.minify('text/css', 'a { }', {cssDecimals: 2, url: 'http://a/'});
const b: Buffer = dazuzed.minify('text/css', Buffer.alloc(4));
const u: Buffer = dazuzed.minify('application/json', new Uint8Array(2), {xmlKeepWhitespace: true});
const ps: Promise<string> = dazuzed.minifyAsync('text/html', '<p>', {htmlKeepEndTags: true});
const pb: Promise<Buffer> = dazuzed.minifyAsync('text/css', Buffer.alloc(0));
const f: Buffer = dazuzed.minifyFile('a.css');
const none: void = dazuzed.minifyFile('a.css', 'b.css', {mimetype: 'text/css', svgDecimals: 1});
const v: string = dazuzed.version;

async function failure() {
  try {
    await dazuzed.minifyAsync('application/json', '[1,,2]');
  } catch (e) {
    const err = e as dazuzed.DazuzedError;
    const where: number | null = err.line;
    const code: 'DAZUZED_ERR_INPUT' | string = err.code;
    return [err.reason, where, code, err.offset, err.column];
  }
  return [];
}

// @ts-expect-error a string gives a string, not a Buffer
const wrong: Buffer = dazuzed.minify('text/css', 'a { }');
// @ts-expect-error a number is no input
dazuzed.minify('text/css', 42);
// @ts-expect-error url is a string
dazuzed.minify('text/html', '<p>', {url: 1});
// @ts-expect-error booleans are booleans
dazuzed.minify('text/xml', '<a/>', {xmlKeepWhitespace: 'yes'});
// @ts-expect-error unknown options are refused
dazuzed.minify('text/css', 'a { }', {cssDecimal: 2});
// @ts-expect-error the mimetype option belongs to minifyFile
dazuzed.minify('text/css', 'a { }', {mimetype: 'text/css'});

export {s, b, u, ps, pb, f, none, v, wrong, failure};
