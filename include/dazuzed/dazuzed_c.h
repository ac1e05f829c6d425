/* dazuzed from C: minify CSS, HTML, JavaScript, JSON, SVG and XML by mimetype.
 *
 * A handle holds every language of the library with its options set. It is immutable once made,
 * so any number of threads may minify through one handle at the same time. Every function
 * returns a status code (DAZUZED_OK, zero, on success) and, when given a dazuzed_error, fills it
 * with the code, a message and, for input the minifier stopped at, the position. No C++ type or
 * exception crosses this interface.
 *
 *     dazuzed_handle *h = dazuzed_new((const char *[]){"css-decimals", "2", NULL}, NULL);
 *     void *out; size_t n; dazuzed_error e;
 *     if (dazuzed_minify_alloc(h, "text/css", "a { color : #ff0000 }", 21, &out, &n, &e) == 0) {
 *       fwrite(out, 1, n, stdout);
 *       dazuzed_buffer_free(out);
 *     } else fprintf(stderr, "%s\n", e.message);
 *     dazuzed_free(h);
 */
#ifndef DAZUZED_C_H
#define DAZUZED_C_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

enum dazuzed_status {
  DAZUZED_OK = 0,
  DAZUZED_ERR_ARGUMENT = 1,     /* a null pointer where one is not allowed, or a bad option */
  DAZUZED_ERR_NO_MINIFIER = 2,  /* no minifier exists for the mimetype */
  DAZUZED_ERR_INPUT = 3,        /* the minifier stopped at the input (offset, line, column) */
  DAZUZED_ERR_IO = 4,           /* reading the input or writing the output failed */
  DAZUZED_ERR_SHORT_BUFFER = 5, /* the caller's buffer is too small; *out_len is the size needed */
  DAZUZED_ERR_MEMORY = 6        /* out of memory */
};

typedef struct dazuzed_error {
  int code; /* a dazuzed_status */
  /* For DAZUZED_ERR_INPUT: where in the input the error was found, as the byte offset and its
   * 1-based line and byte column (a line ends at "\n"). The line and column are the minifier's
   * own, as the command-line tool reports them; where a minifier gives none, they are found by
   * minifying prefixes of the input again. -1 and 0 when not known; on a pipe the offset is -1
   * and the line and column are known when the minifier gave them. */
  long long offset;
  long long line;
  long long column;
  char message[256]; /* NUL-terminated, cut at 255 bytes; "" on success */
} dazuzed_error;

typedef struct dazuzed_handle dazuzed_handle;

/* Makes a handle with every language registered. options is NULL or an array of key and value
 * strings, alternating and ended by a NULL key, the keys being the command-line tool's minifier
 * options without their dashes: "css-decimals", "svg-decimals" (integers), "html-keep-
 * conditional-comments", "html-keep-default-attrvals", "html-keep-document-tags",
 * "html-keep-end-tags", "html-keep-whitespace", "xml-keep-whitespace" (booleans: "true", "1",
 * "false", "0", ...), and "url", the document's own absolute URL (with "http://..." links in
 * HTML drop their "http:"). An unknown key or a bad value gives NULL and DAZUZED_ERR_ARGUMENT. */
dazuzed_handle *dazuzed_new(const char *const *options, dazuzed_error *err);

/* Frees a handle (NULL is fine). No call through it may still be running. */
void dazuzed_free(dazuzed_handle *h);

/* Minifies in_len bytes at in by mediatype ("text/css", "application/json",
 * "text/css;inline=1", ...) into the caller's buffer out of out_cap bytes; *out_len is the
 * number of bytes written. When the output does not fit, nothing useful is in out and the result
 * is DAZUZED_ERR_SHORT_BUFFER with *out_len the size it needs. in may be NULL when in_len is 0. */
int dazuzed_minify(const dazuzed_handle *h, const char *mediatype, const void *in, size_t in_len,
                   void *out, size_t out_cap, size_t *out_len, dazuzed_error *err);

/* The same into a buffer allocated by the library: on success *out holds *out_len bytes (and a
 * NUL after them, not counted) to be freed with dazuzed_buffer_free; on failure *out is NULL. */
int dazuzed_minify_alloc(const dazuzed_handle *h, const char *mediatype, const void *in, size_t in_len,
                         void **out, size_t *out_len, dazuzed_error *err);

/* Frees a buffer from dazuzed_minify_alloc (NULL is fine). */
void dazuzed_buffer_free(void *p);

/* Streams from the file descriptor in_fd to out_fd until the end of the input, in memory bounded
 * by the longest token; neither descriptor is closed. What was written before an error stays
 * written. Offsets count from where in_fd stood when the call began. */
int dazuzed_minify_fd(const dazuzed_handle *h, const char *mediatype, int in_fd, int out_fd,
                      dazuzed_error *err);

/* Minifies the file src into the file dst (src itself is allowed). dst is written as a
 * temporary file in its directory, renamed over dst only on success, so a failure leaves dst as
 * it was; a new dst gets mode 0666 less the umask, an existing one keeps its mode. mediatype NULL
 * takes the mimetype from src's extension (see dazuzed_mimetype_of_path). */
int dazuzed_minify_file(const dazuzed_handle *h, const char *mediatype, const char *src,
                        const char *dst, dazuzed_error *err);

/* The mimetype for a path's extension (css, htm, html, js, json, svg, xml), or NULL. */
const char *dazuzed_mimetype_of_path(const char *path);

/* The library's version, such as "2.1.0-dev". */
const char *dazuzed_version(void);

#ifdef __cplusplus
}
#endif

#endif /* DAZUZED_C_H */
