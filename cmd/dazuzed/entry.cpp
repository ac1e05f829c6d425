/*
 * Hands the command line to Main, whose result becomes the exit status.
 */
#include "cmd/dazuzed/main.h"

int main(int argc, char** argv) { return dazuzed::cmd::Main(argc, argv); }
