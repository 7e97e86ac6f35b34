// The kiv executable: every role is a sub-command.

#include "kiv_cli/cli.hpp"

int main(int argc, char** argv) { return kiv_cli::run(argc, argv); }
