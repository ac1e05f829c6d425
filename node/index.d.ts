/** Minify CSS, HTML, JavaScript, JSON, SVG and XML with the dazuzed engine. */

/** The minifier options of the dazuzed tool, in camel case (cssDecimals is --css-decimals). */
export interface Options {
  /** Decimals numbers in CSS are rounded to; -1 (the default) keeps them all. */
  cssDecimals?: number;
  /** Decimals numbers in SVG are rounded to; -1 (the default) keeps them all. */
  svgDecimals?: number;
  htmlKeepConditionalComments?: boolean;
  htmlKeepDefaultAttrvals?: boolean;
  htmlKeepDocumentTags?: boolean;
  htmlKeepEndTags?: boolean;
  htmlKeepWhitespace?: boolean;
  xmlKeepWhitespace?: boolean;
  /** The document's own URL: over http(s), links in HTML drop the scheme it has. */
  url?: string;
}

/** The options of minifyFile: the minifier options and the mimetype to use instead of the one
 * the file's extension gives. */
export interface FileOptions extends Options {
  mimetype?: string;
}

/** The Error thrown (or rejected with) when minifying fails. Its message ends in
 * " at line L, column C" when the input is at fault and the place is known. */
export interface DazuzedError extends Error {
  /** The minifier's message alone. */
  reason: string;
  code: 'DAZUZED_ERR_ARGUMENT' | 'DAZUZED_ERR_NO_MINIFIER' | 'DAZUZED_ERR_INPUT' |
        'DAZUZED_ERR_IO' | 'DAZUZED_ERR_MEMORY' | 'DAZUZED_ERR';
  /** Byte offset in the input where the error arises, or null. */
  offset: number | null;
  /** 1-based line and byte column of offset, or null. */
  line: number | null;
  column: number | null;
}

/** Minifies input as mimetype ("text/css", "application/json", "text/css;inline=1", ...). A
 * string gives a string, a Buffer or Uint8Array gives a Buffer. Throws a DazuzedError. */
export function minify(mimetype: string, input: string, options?: Options): string;
export function minify(mimetype: string, input: Buffer | Uint8Array, options?: Options): Buffer;

/** minify on the libuv thread pool; the input is copied first, so it may change meanwhile. */
export function minifyAsync(mimetype: string, input: string, options?: Options): Promise<string>;
export function minifyAsync(mimetype: string, input: Buffer | Uint8Array,
                            options?: Options): Promise<Buffer>;

/** Minifies the file at path. Without out the result is returned; with out it is written there
 * through a temporary file renamed into place (out may be path itself). */
export function minifyFile(path: string, out?: undefined | null, options?: FileOptions): Buffer;
export function minifyFile(path: string, out: string, options?: FileOptions): void;

/** The engine's version, such as "2.1.0-dev". */
export const version: string;
