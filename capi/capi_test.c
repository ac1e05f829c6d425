/* The C interface from a C99 program: every language, options, both output modes, errors with
 * their place, file descriptors, files written in place, and many threads on one handle. */
#define _POSIX_C_SOURCE 200809L

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dazuzed/dazuzed_c.h"

/* Exercises the library from plain C and exits with 1 if a check failed. CHECK prints and counts a
   failure in this counter and then goes on, so one run shows as many problems as it can. main
   makes a temporary directory, runs the tests in a fixed order and removes the directory. The
   order matters: testFiles counts the directory's entries, including those testDescriptors left
   there. The table of bad inputs is shared by the memory and descriptor tests, which must report
   the same places. */
static int failures = 0;

#define CHECK(cond)                                                      \
  do {                                                                   \
    if (!(cond)) {                                                       \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      failures++;                                                        \
    }                                                                    \
  } while (0)

/* Compares the length first, so p needs no NUL and extra bytes after a matching start are noticed. */
static int equal(const void *p, size_t n, const char *want) {
  return n == strlen(want) && memcmp(p, want, n) == 0;
}

/* Minifies in by mediatype through both output modes, which must agree; the result is the
 * library-allocated copy (to be freed) or NULL with *e filled. */
static char *minify(const dazuzed_handle *h, const char *mediatype, const char *in, size_t n,
                    dazuzed_error *e) {
  /* Neither value could be a correct result, so the check after a failure proves that the library
     really cleared both. */
  void *out = (void *)1;
  size_t len = 99;
  int rc = dazuzed_minify_alloc(h, mediatype, in, n, &out, &len, e);
  CHECK(rc == e->code);
  if (rc != DAZUZED_OK) {
    CHECK(out == NULL && len == 0);
    return NULL;
  }
  /* The byte after the output must be a NUL that the length does not count, which lets the tests
     use strcmp. */
  CHECK(((char *)out)[len] == '\0');
  {
    /* Outputs in these tests must fit in this buffer, or the second call fails as too short. */
    char buf[4096];
    size_t len2 = 0;
    /* A separate record, so that the caller still gets the one from the allocating call. */
    dazuzed_error e2;
    int rc2 = dazuzed_minify(h, mediatype, in, n, buf, sizeof buf, &len2, &e2);
    CHECK(rc2 == DAZUZED_OK && len2 == len && memcmp(buf, out, len) == 0);
  }
  return out;
}

/* Runs each input through a handle with default settings and one with options set, and compares
   with the plain and set columns. Two handles alive at once also show that options belong to a
   handle: 0.1234px stays .1234px in one and becomes .1px in the other. */
static void testLanguagesAndOptions(void) {
  static const struct {
    const char *mediatype, *in, *plain, *set;
  } cases[] = {
      {"text/css", "a { width : 0.1234px ; color : #ff0000 }", "a{width:.1234px;color:red}",
       "a{width:.1px;color:red}"},
      {"text/css;inline=1", "color : #FFFFFF ; margin : 0px", "color:#fff;margin:0",
       "color:#fff;margin:0"},
      {"text/javascript", "var a = 1 ;\n// note\nreturn a", "var a=1;return a", "var a=1;return a"},
      {"application/json", "{ \"a\" : [ 1 , 2 ] }", "{\"a\":[1,2]}", "{\"a\":[1,2]}"},
      {"text/xml", "<a> x <!-- c --> <b/> </a>", "<a>x<b/></a>", "<a> x <b/> </a>"},
      {"text/html", "<ul> <li> a  </li> </ul>", "<ul><li>a</ul>", "<ul><li>a</li></ul>"},
      {"image/svg+xml", "<svg><path d=\"M 1.234 5.678\"/></svg>",
       "<svg><path d=\"M1.234 5.678\"/></svg>", "<svg><path d=\"M1.2 5.7\"/></svg>"},
      {"text/html", "<a href=\"http://b.org/x\">x</a>", "<a href=http://b.org/x>x</a>",
       "<a href=//b.org/x>x</a>"},
  };
  /* Names and values alternate and NULL ends the list. The url option is what lets the last case
     drop http: from its link. */
  const char *const options[] = {"css-decimals", "1", "xml-keep-whitespace", "true",
                                 "svg-decimals", "1", "html-keep-end-tags", "1",
                                 "url", "http://example.com/", NULL};
  dazuzed_error e;
  dazuzed_handle *plain = dazuzed_new(NULL, &e);
  dazuzed_handle *set = dazuzed_new(options, &e);
  size_t i;
  /* The record is from the second call; a success must leave an empty message. */
  CHECK(plain && set && e.code == DAZUZED_OK && e.message[0] == '\0');
  for (i = 0; i < sizeof cases / sizeof cases[0]; i++) {
    char *a = minify(plain, cases[i].mediatype, cases[i].in, strlen(cases[i].in), &e);
    char *b = minify(set, cases[i].mediatype, cases[i].in, strlen(cases[i].in), &e);
    CHECK(a && strcmp(a, cases[i].plain) == 0);
    CHECK(b && strcmp(b, cases[i].set) == 0);
    if (!a || strcmp(a, cases[i].plain) != 0) fprintf(stderr, "  %s: got %s\n", cases[i].mediatype, a);
    if (!b || strcmp(b, cases[i].set) != 0) fprintf(stderr, "  %s: got %s\n", cases[i].mediatype, b);
    /* May be null after a failed case, which free accepts. */
    dazuzed_buffer_free(a);
    dazuzed_buffer_free(b);
  }
  {
    /* Empty input, with and without a pointer. */
    void *out;
    size_t len = 1;
    /* A null input is fine as long as its length is 0; the result is still a buffer to be freed. */
    CHECK(dazuzed_minify_alloc(plain, "text/css", NULL, 0, &out, &len, &e) == DAZUZED_OK);
    CHECK(len == 0 && out != NULL && ((char *)out)[0] == '\0');
    dazuzed_buffer_free(out);
    /* An empty output fits in no buffer at all, so capacity 0 is not reported as too short here. */
    CHECK(dazuzed_minify(plain, "text/css", "", 0, NULL, 0, &len, &e) == DAZUZED_OK && len == 0);
  }
  dazuzed_free(plain);
  dazuzed_free(set);
  /* Freeing a null handle must do nothing, as with free. */
  dazuzed_free(NULL);
}

/* Each list is wrong in a different way: unknown name, value that is no number, value that is no
   boolean, missing value, and a URL without a scheme. */
static void testBadOptions(void) {
  static const char *const unknown[] = {"css_decimals", "1", NULL};
  static const char *const badInt[] = {"css-decimals", "two", NULL};
  static const char *const badBool[] = {"xml-keep-whitespace", "yes", NULL};
  static const char *const noValue[] = {"css-decimals", NULL};
  static const char *const badURL[] = {"url", "no-scheme.example", NULL};
  const char *const *lists[] = {unknown, badInt, badBool, noValue, badURL};
  size_t i;
  for (i = 0; i < sizeof lists / sizeof lists[0]; i++) {
    dazuzed_error e;
    dazuzed_handle *h = dazuzed_new(lists[i], &e);
    CHECK(h == NULL);
    CHECK(e.code == DAZUZED_ERR_ARGUMENT);
    /* The message must name the option at fault, which is the first entry of each list. */
    CHECK(strstr(e.message, lists[i][0]) != NULL);
  }
  CHECK(dazuzed_new(unknown, NULL) == NULL); /* no error record is fine */
}

/* The output a{color:red} is 12 bytes long, so capacities of 12, 11 and 0 cover an exact fit, one
   byte short and a pure size query. */
static void testCallerBuffer(void) {
  dazuzed_handle *h = dazuzed_new(NULL, NULL);
  const char *in = "a { color : red }";
  char buf[32];
  size_t len = 0;
  dazuzed_error e;
  /* The filler makes a write beyond the given capacity visible at buf[12]. */
  memset(buf, 'z', sizeof buf);
  /* Exactly the output's size fits and nothing after it is touched. */
  CHECK(dazuzed_minify(h, "text/css", in, strlen(in), buf, 12, &len, &e) == DAZUZED_OK);
  CHECK(equal(buf, len, "a{color:red}") && buf[12] == 'z');
  /* One byte short, and no buffer at all, both tell the size needed. */
  CHECK(dazuzed_minify(h, "text/css", in, strlen(in), buf, 11, &len, &e) == DAZUZED_ERR_SHORT_BUFFER);
  CHECK(len == 12 && e.code == DAZUZED_ERR_SHORT_BUFFER && strstr(e.message, "12") != NULL);
  CHECK(dazuzed_minify(h, "text/css", in, strlen(in), NULL, 0, &len, &e) == DAZUZED_ERR_SHORT_BUFFER);
  CHECK(len == 12);
  /* Null arguments are refused, not dereferenced. */
  CHECK(dazuzed_minify(h, "text/css", in, strlen(in), buf, sizeof buf, NULL, &e) == DAZUZED_ERR_ARGUMENT);
  CHECK(dazuzed_minify(h, NULL, in, strlen(in), buf, sizeof buf, &len, &e) == DAZUZED_ERR_ARGUMENT);
  CHECK(dazuzed_minify(NULL, "text/css", in, strlen(in), buf, sizeof buf, &len, &e) == DAZUZED_ERR_ARGUMENT);
  /* Unlike the empty input, a null pointer with a length of 3 is an error. */
  CHECK(dazuzed_minify(h, "text/css", NULL, 3, buf, sizeof buf, &len, &e) == DAZUZED_ERR_ARGUMENT);
  /* Also shows that a refused call copes with having no error record. */
  CHECK(dazuzed_minify_alloc(h, "text/css", in, 3, NULL, &len, NULL) == DAZUZED_ERR_ARGUMENT);
  dazuzed_free(h);
}

/* Each bad input with the message and place (offset, line, column) the error is reported at. */
static const struct {
  const char *mediatype;
  const char *in;
  size_t len;
  int code;
  const char *message;
  long long offset, line, column;
} badCases[] = {
    {"application/json", "{\"a\": 1,\n \"b\": x}", 17, DAZUZED_ERR_INPUT, "unexpected character 'x'", 15, 2, 7},
    {"application/json", "[1,\n2,,3]", 9, DAZUZED_ERR_INPUT, "unexpected character ','", 6, 2, 3},
    {"application/json", "{\"a\": \"abc", 10, DAZUZED_ERR_INPUT, "unexpected end of input in string", 10, 1, 11},
    {"text/xml", "<a>\n<b>xx\0yy</b></a>", 19, DAZUZED_ERR_INPUT, "unexpected null character", 9, 2, 6},
    {"text/css", "a{color:red}\n}b{c:d}", 20, DAZUZED_ERR_INPUT, NULL, 20, 2, 8},
    {"text/unknown", "x", 1, DAZUZED_ERR_NO_MINIFIER, "minifier does not exist for mimetype", -1, 0, 0},
    {"text/CSS", "x", 1, DAZUZED_ERR_NO_MINIFIER, "minifier does not exist for mimetype", -1, 0, 0},
};

/* A null message in the table means that the wording is not compared, only that there is some. The
   extra print shows the place actually reported, which the failed check alone does not. */
static void checkBad(size_t i, int rc, const dazuzed_error *e) {
  CHECK(rc == badCases[i].code && e->code == rc);
  CHECK(badCases[i].message == NULL || strcmp(e->message, badCases[i].message) == 0);
  CHECK(e->message[0] != '\0');
  CHECK(e->offset == badCases[i].offset && e->line == badCases[i].line &&
        e->column == badCases[i].column);
  if (e->offset != badCases[i].offset || e->line != badCases[i].line)
    fprintf(stderr, "  case %zu: %s at %lld (%lld:%lld)\n", i, e->message, e->offset, e->line,
            e->column);
}

static void testBadInput(void) {
  dazuzed_handle *h = dazuzed_new(NULL, NULL);
  size_t i;
  for (i = 0; i < sizeof badCases / sizeof badCases[0]; i++) {
    dazuzed_error e;
    char buf[64];
    size_t len;
    CHECK(minify(h, badCases[i].mediatype, badCases[i].in, badCases[i].len, &e) == NULL);
    /* minify returns only a pointer, so the code is taken from the record; minify has already
       checked it against the returned status. */
    checkBad(i, e.code, &e);
    /* Called directly because minify returns after the failed allocating call and never reaches
       the caller's buffer mode. */
    CHECK(dazuzed_minify(h, badCases[i].mediatype, badCases[i].in, badCases[i].len, buf,
                         sizeof buf, &len, &e) == badCases[i].code);
    checkBad(i, e.code, &e);
  }
  dazuzed_free(h);
}

static char tmpdir[64];

/* Uses four buffers in turn, so up to four results can be used together, as in calls that name a
   source and a destination. A fifth call overwrites the first result. */
static char *path(const char *name) {
  static char buf[4][128];
  static int k = 0;
  k = (k + 1) % 4;
  snprintf(buf[k], sizeof buf[k], "%s/%s", tmpdir, name);
  return buf[k];
}

/* Takes a length so that inputs with null characters are written whole. */
static void writeFile(const char *p, const char *s, size_t n) {
  FILE *f = fopen(p, "wb");
  CHECK(f != NULL);
  if (!f) return;
  CHECK(fwrite(s, 1, n, f) == n);
  fclose(f);
}

/* The result lives in one static buffer and is valid until the next call. A file that cannot be
   opened gives NULL and a length of 0; one byte is kept free for the NUL. */
static char *readFile(const char *p, size_t *n) {
  static char buf[1 << 16];
  FILE *f = fopen(p, "rb");
  *n = 0;
  if (!f) return NULL;
  *n = fread(buf, 1, sizeof buf - 1, f);
  buf[*n] = '\0';
  fclose(f);
  return buf;
}

static void testDescriptors(void) {
  dazuzed_handle *h = dazuzed_new(NULL, NULL);
  dazuzed_error e;
  int in, out, p[2];
  size_t n, i;
  char *got;
  /* A regular file, minified to another from where its offset stands. */
  writeFile(path("in.json"), "xx{ \"a\" : 1 }", 13);
  in = open(path("in.json"), O_RDONLY);
  out = open(path("out.json"), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  /* Skips the two x bytes, which are not valid JSON, so the call succeeds only if it starts at the
     current offset. */
  CHECK(in >= 0 && out >= 0 && lseek(in, 2, SEEK_SET) == 2);
  CHECK(dazuzed_minify_fd(h, "application/json", in, out, &e) == DAZUZED_OK);
  /* The library leaves both descriptors open; closing them is the caller's part. */
  close(in);
  close(out);
  got = readFile(path("out.json"), &n);
  CHECK(got && equal(got, n, "{\"a\":1}"));

  /* Bad input in a file: the place is found, relative to where the call started. */
  for (i = 0; i < sizeof badCases / sizeof badCases[0]; i++) {
    /* The rows without a minifier have no place to find and were covered in memory. */
    if (badCases[i].code != DAZUZED_ERR_INPUT) continue;
    writeFile(path("bad"), badCases[i].in, badCases[i].len);
    in = open(path("bad"), O_RDONLY);
    out = open("/dev/null", O_WRONLY);
    CHECK(dazuzed_minify_fd(h, badCases[i].mediatype, in, out, &e) == DAZUZED_ERR_INPUT);
    checkBad(i, e.code, &e);
    close(in);
    close(out);
  }

  /* A pipe cannot be read again: the minifier's line and column, no offset. */
  CHECK(pipe(p) == 0);
  /* Six bytes fit in the pipe's buffer, so this does not block although nobody is reading yet. */
  CHECK(write(p[1], "[1,,2]", 6) == 6);
  /* Without this the minifier would wait for more input instead of seeing the end. */
  close(p[1]);
  out = open("/dev/null", O_WRONLY);
  CHECK(dazuzed_minify_fd(h, "application/json", p[0], out, &e) == DAZUZED_ERR_INPUT);
  CHECK(strcmp(e.message, "unexpected character ','") == 0 && e.offset == -1 && e.line == 1 &&
        e.column == 4);
  close(p[0]);
  close(out);

  /* Failures of the streams themselves are I/O errors. */
  in = open(path("in.json"), O_RDONLY);
  /* Again past the x bytes, so that the input is valid and the bad output descriptor is the only
     thing that can fail. */
  CHECK(lseek(in, 2, SEEK_SET) == 2);
  CHECK(dazuzed_minify_fd(h, "application/json", in, -1, &e) == DAZUZED_ERR_IO);
  close(in);
  out = open("/dev/null", O_WRONLY);
  CHECK(dazuzed_minify_fd(h, "application/json", -1, out, &e) == DAZUZED_ERR_IO);
  CHECK(e.message[0] != '\0');
  close(out);
  dazuzed_free(h);
}

static void testFiles(void) {
  dazuzed_handle *h = dazuzed_new(NULL, NULL);
  dazuzed_error e;
  struct stat st;
  size_t n;
  char *got;
  CHECK(strcmp(dazuzed_mimetype_of_path("dir/a.min.css"), "text/css") == 0);
  CHECK(strcmp(dazuzed_mimetype_of_path("a.svg"), "image/svg+xml") == 0);
  CHECK(dazuzed_mimetype_of_path("a.CSS") == NULL && dazuzed_mimetype_of_path("Makefile") == NULL);

  /* A new destination by the source's extension, then in place keeping the mode. */
  writeFile(path("a.css"), "a { color : red }", 17);
  /* A mode that a new file would not normally get, so the later check can tell a kept mode from a
     default one. */
  CHECK(chmod(path("a.css"), 0640) == 0);
  /* With a null media type the language comes from the source's extension. */
  CHECK(dazuzed_minify_file(h, NULL, path("a.css"), path("b.css"), &e) == DAZUZED_OK);
  got = readFile(path("b.css"), &n);
  CHECK(got && equal(got, n, "a{color:red}"));
  /* Source and destination are the same path here, so the input must remain readable until the
     result is complete. */
  CHECK(dazuzed_minify_file(h, NULL, path("a.css"), path("a.css"), &e) == DAZUZED_OK);
  got = readFile(path("a.css"), &n);
  CHECK(got && equal(got, n, "a{color:red}"));
  CHECK(stat(path("a.css"), &st) == 0 && (st.st_mode & 07777) == 0640);

  /* A failure leaves the destination as it was and no temporary file behind. */
  writeFile(path("bad.json"), "[1,,2]", 6);
  /* The destination already holds good output from above; the .json extension of the source, not
     .css, chooses the minifier. */
  CHECK(dazuzed_minify_file(h, NULL, path("bad.json"), path("b.css"), &e) == DAZUZED_ERR_INPUT);
  CHECK(e.offset == 3 && e.line == 1 && e.column == 4);
  got = readFile(path("b.css"), &n);
  CHECK(got && equal(got, n, "a{color:red}"));
  {
    /* Only the files written above: a.css, b.css, bad.json, in.json, out.json, bad. */
    FILE *ls;
    char cmd[160], line[256];
    int count = 0;
    /* The -A option lists names that begin with a dot, as the temporary files do, but leaves out
       the directory's own two entries. */
    snprintf(cmd, sizeof cmd, "ls -A %s", tmpdir);
    ls = popen(cmd, "r");
    while (ls && fgets(line, sizeof line, ls)) {
      count++;
      CHECK(strstr(line, "dazuzed-tmp") == NULL);
    }
    if (ls) pclose(ls);
    /* Three of the six come from testDescriptors, so a test that adds or drops a file must adjust
       this number. */
    CHECK(count == 6);
  }

  /* Unknown extension, missing source, unwritable directory. */
  CHECK(dazuzed_minify_file(h, NULL, path("bad"), path("x"), &e) == DAZUZED_ERR_NO_MINIFIER);
  CHECK(strstr(e.message, "bad") != NULL);
  CHECK(dazuzed_minify_file(h, "text/css", path("nope.css"), path("x"), &e) == DAZUZED_ERR_IO);
  CHECK(strstr(e.message, "nope.css") != NULL);
  /* The directory does not exist, so creating the temporary file fails. */
  CHECK(dazuzed_minify_file(h, NULL, path("a.css"), path("no/dir/x.css"), &e) == DAZUZED_ERR_IO);
  /* A device is written directly. */
  CHECK(dazuzed_minify_file(h, NULL, path("a.css"), "/dev/null", &e) == DAZUZED_OK);
  dazuzed_free(h);
}

/* One thread's work: the shared handle, a seed that varies its inputs, and its count of wrong
   results, which main's thread reads only after the join. */
struct job {
  const dazuzed_handle *h;
  int seed;
  int bad;
};

/* Mixes four kinds of input on the shared handle, three valid and one bad, and compares each
   result with text built from the same numbers. A result belonging to another thread or round
   would therefore usually differ. */
static void *run(void *arg) {
  struct job *j = arg;
  int i;
  for (i = 0; i < 300; i++) {
    dazuzed_error e;
    char in[128], want[128];
    /* Steps through the kinds in turn, 75 rounds each, with the seed shifting the start: seed 0
       begins with kind 0, seed 1 with 7 % 4 = 3. Neighbouring threads thus run different minifiers
       at the same time. */
    int k = (j->seed * 7 + i) % 4;
    char *got;
    if (k == 0) {
      /* i + 1 is never 0, so the second length keeps its px while 0px shortens to 0. */
      snprintf(in, sizeof in, "a%d { margin : 0px %dpx }", i, i + 1);
      snprintf(want, sizeof want, "a%d{margin:0 %dpx}", i, i + 1);
      got = minify(j->h, "text/css", in, strlen(in), &e);
    } else if (k == 1) {
      snprintf(in, sizeof in, "[ %d , { \"k\" : %d } ]", i, j->seed);
      snprintf(want, sizeof want, "[%d,{\"k\":%d}]", i, j->seed);
      got = minify(j->h, "application/json", in, strlen(in), &e);
    } else if (k == 2) {
      snprintf(in, sizeof in, "<r> <v>%d</v> </r>", i);
      snprintf(want, sizeof want, "<r><v>%d</v></r>", i);
      got = minify(j->h, "text/xml", in, strlen(in), &e);
    } else {
      snprintf(in, sizeof in, "[%d,\n,%d]", i, j->seed);
      got = minify(j->h, "application/json", in, strlen(in), &e);
      if (got || e.code != DAZUZED_ERR_INPUT || e.line != 2 || e.column != 1) j->bad++;
      dazuzed_buffer_free(got);
      continue;
    }
    if (!got || strcmp(got, want) != 0) j->bad++;
    dazuzed_buffer_free(got);
  }
  return NULL;
}

static void testThreads(void) {
  /* An enum constant, because a C array size must be constant to avoid a variable-length array. */
  enum { N = 8 };
  dazuzed_handle *h = dazuzed_new(NULL, NULL);
  pthread_t t[N];
  struct job jobs[N];
  int i;
  for (i = 0; i < N; i++) {
    jobs[i].h = h;
    jobs[i].seed = i;
    jobs[i].bad = 0;
    CHECK(pthread_create(&t[i], NULL, run, &jobs[i]) == 0);
  }
  /* Joining all threads first is required: jobs lives on this stack, and the handle may be freed
     only when no call uses it. */
  for (i = 0; i < N; i++) {
    pthread_join(t[i], NULL);
    CHECK(jobs[i].bad == 0);
  }
  dazuzed_free(h);
}

int main(void) {
  char cmd[96];
  const char *base = getenv("TMPDIR");
  snprintf(tmpdir, sizeof tmpdir, "%s/dazuzed-capi-XXXXXX", base && *base ? base : "/tmp");
  /* Replaces the X characters in tmpdir with a unique ending and creates the directory; path
     relies on this having happened. */
  if (!mkdtemp(tmpdir)) {
    perror("mkdtemp");
    return 1;
  }
  CHECK(strncmp(dazuzed_version(), "2.", 2) == 0);
  testLanguagesAndOptions();
  testBadOptions();
  testCallerBuffer();
  testBadInput();
  testDescriptors();
  testFiles();
  testThreads();
  /* Removes the directory even when checks failed; failing to remove it is reported but does not
     fail the run. */
  snprintf(cmd, sizeof cmd, "rm -rf %s", tmpdir);
  if (system(cmd) != 0) fprintf(stderr, "cannot remove %s\n", tmpdir);
  if (failures) {
    fprintf(stderr, "capi_test: %d checks failed\n", failures);
    return 1;
  }
  printf("capi_test: all checks passed\n");
  return 0;
}
