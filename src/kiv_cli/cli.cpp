#include "kiv_cli/cli.hpp"

#include <iostream>
#include <string_view>

#include "kiv/placeholder.hpp"

namespace kiv_cli {

int run(int argc, char** argv) {
    const std::string_view command = argc > 1 ? argv[1] : "";
    if (command == "version" || command == "--version" || command == "-V") {
        std::cout << "kiv " << KIV_VERSION << '\n';
        return 0;
    }
    if (command == "dev") {
        std::cerr << kiv::not_available("kiv dev") << '\n';
        return 1;
    }
    std::cerr << kiv::not_available("evaluating source") << '\n';
    return 1;
}

}  // namespace kiv_cli
