// Memory bound of the CSS minifier through the tool: a 1 GiB generated style sheet streamed
// through standard input. Run outside the sanitizers, whose shadow memory would swamp the figure.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

extern char** environ;

namespace {

// Rules of every kind the minifier rewrites: numbers, colours, functions, URLs, at-rules.
std::string block() {
  std::string s;
  for (int i = 0; i < 200; i++) {
    s += ".c" + std::to_string(i) +
         " > A:HOVER { margin : 0px 0px ; color : #FFFFFF ; background : url( 'a.png' ) "
         "rgba(0,0,0,0.50) ; font-weight : bold }\n"
         "@media screen and (max-width:100px) { p { width : 50.0% } }\n"
         "/* comment */ b{color:rgb(255,0,0);padding:1.50em 2px 1.50em 2px}\n";
  }
  return s;
}

TEST(CSSMinifyHeavy, OneGiBThroughStdinInBoundedMemory) {
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addclose(&fa, in[1]);
  posix_spawn_file_actions_addclose(&fa, out[0]);
  char arg0[] = DAZUZED_BINARY, arg1[] = "--type", arg2[] = "css";
  char* argv[] = {arg0, arg1, arg2, nullptr};
  pid_t pid;
  ASSERT_EQ(posix_spawn(&pid, DAZUZED_BINARY, &fa, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&fa);
  close(in[0]);
  close(out[1]);
  signal(SIGPIPE, SIG_IGN);

  // The output is drained by a child of ours, so writing the input never blocks on it.
  pid_t drain = fork();
  ASSERT_GE(drain, 0);
  if (drain == 0) {
    close(in[1]);
    char buf[1 << 16];
    unsigned long long total = 0;
    for (;;) {
      ssize_t n = read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      total += static_cast<unsigned long long>(n);
    }
    std::fprintf(stderr, "output bytes %llu\n", total);
    _exit(0);
  }
  close(out[0]);

  const std::string b = block();
  const unsigned long long want = 1ull << 30;
  unsigned long long sent = 0;
  while (sent < want) {
    const char* p = b.data();
    size_t left = b.size();
    while (left > 0) {
      ssize_t n = write(in[1], p, left);
      if (n < 0 && errno == EINTR) continue;
      ASSERT_GT(n, 0) << "the minifier stopped reading";
      p += n;
      left -= static_cast<size_t>(n);
    }
    sent += b.size();
  }
  close(in[1]);

  int status = 0;
  rusage ru{};
  ASSERT_EQ(wait4(pid, &status, 0, &ru), pid);
  int dstatus = 0;
  waitpid(drain, &dstatus, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::printf("input bytes %llu, peak RSS %ld KiB\n", sent, ru.ru_maxrss);
  EXPECT_LT(ru.ru_maxrss, 32 * 1024);
}

}  // namespace
