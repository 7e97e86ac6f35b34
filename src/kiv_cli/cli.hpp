#pragma once

namespace kiv_cli {

// Runs the command line and returns the process exit code.
int run(int argc, char** argv);

}  // namespace kiv_cli
