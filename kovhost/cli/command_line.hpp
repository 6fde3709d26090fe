// The kovhost command line: one parser for every command and its options.
#pragma once

namespace kov::cli {

// Parses the whole command line and runs the command it names. Answers the exit status:
// 0 for -h/--help and --version, 2 for a usage error, otherwise what the command answered.
int main_command(int argc, char **argv);

}  // namespace kov::cli
