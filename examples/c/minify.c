/* Minifies a file by its extension to standard output through the C interface.
 *
 *     cc minify.c $(pkg-config --cflags --libs dazuzed) -o minify && ./minify style.css
 */
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <dazuzed/dazuzed_c.h>

int main(int argc, char **argv) {
  static const char *const options[] = {"css-decimals", "2", NULL};
  dazuzed_error err;
  dazuzed_handle *h;
  const char *mimetype;
  int fd, rc;
  if (argc != 2) {
    fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  mimetype = dazuzed_mimetype_of_path(argv[1]);
  if (!mimetype) {
    fprintf(stderr, "%s: unknown file type\n", argv[1]);
    return 1;
  }
  h = dazuzed_new(options, &err);
  if (!h) {
    fprintf(stderr, "%s\n", err.message);
    return 1;
  }
  fd = open(argv[1], O_RDONLY);
  if (fd < 0) {
    perror(argv[1]);
    dazuzed_free(h);
    return 1;
  }
  rc = dazuzed_minify_fd(h, mimetype, fd, 1, &err);
  close(fd);
  if (rc != DAZUZED_OK) {
    if (err.line > 0)
      fprintf(stderr, "%s:%lld:%lld: %s\n", argv[1], err.line, err.column, err.message);
    else
      fprintf(stderr, "%s: %s\n", argv[1], err.message);
    dazuzed_free(h);
    return 1;
  }
  dazuzed_free(h);
  return 0;
}
