// The kovhost command.
#include "kovhost/cli/command_line.hpp"

int main(int argc, char **argv) {
    return kov::cli::main_command(argc, argv);
}
