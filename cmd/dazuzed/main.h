#pragma once
// The command-line tool. Main parses the options and runs the tasks; it returns the exit status.

namespace dazuzed::cmd {

int Main(int argc, char** argv);

}  // namespace dazuzed::cmd
