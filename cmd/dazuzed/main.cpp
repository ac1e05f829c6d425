#include "cmd/dazuzed/main.h"

#include <cstdio>
#include <cstring>

#include "dazuzed.h"

namespace dazuzed::cmd {

int Main(int argc, char** argv) {
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("dazuzed %.*s\n", static_cast<int>(Version.size()), Version.data());
      return 0;
    }
  }
  std::fprintf(stderr, "ERROR: the command line is not implemented yet\n");
  return 1;
}

}  // namespace dazuzed::cmd
