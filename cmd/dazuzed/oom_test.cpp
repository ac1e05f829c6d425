// Running out of memory fails the task that did, with one error line, and the other tasks go on:
// the tool runs under an address-space limit that the big inputs exceed (a long CSS string, a
// long script in HTML). The registry's turning std::bad_alloc into the error is tested with the
// registry (dazuzed_test.cpp).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "cmd/dazuzed/testdir.h"

namespace dazuzed::cmd {
namespace {

using clitest::TempDir;

std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

TEST(OutOfMemory, FailsTheTaskNotTheRun) {
#if defined(DAZUZED_SANITIZE) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' shadow memory does not fit under an address-space limit";
#endif
  TempDir d;
  d.Write("big.css", "a{content:\"" + std::string(400 << 20, 'a') + "\"}");
  d.Write("big.html", "<p>x<script>var a=\"" + std::string(120 << 20, 'a') + "\";</script>");
  d.Write("b.css", "b { color : #ff0000 }");
  for (const char* big : {"big.css", "big.html"}) {
    const std::string cmd = "cd '" + d.Path() + "' && ulimit -v 300000 && exec '" DAZUZED_BINARY "' " +
                            big + " b.css -o out/ 2>err.txt";
    const int st = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(st)) << big;
    EXPECT_EQ(WEXITSTATUS(st), 1) << big;
    EXPECT_EQ(readFile(d.Abs("err.txt")), std::string("ERROR: out of memory while minifying ") + big + "\n");
    EXPECT_EQ(readFile(d.Abs("out/b.css")), "b{color:red}") << big;
    EXPECT_FALSE(std::ifstream(d.Abs(std::string("out/") + big)).good()) << big;
    std::system(("rm -rf '" + d.Path() + "/out'").c_str());
  }
}

}  // namespace
}  // namespace dazuzed::cmd
