#include "kiv/lang/kiv/lambda.hpp"

#include <cstdio>
#include <string>
#include <string_view>

#include "kiv/lang/kiv/arity.hpp"
#include "kiv/val/val.hpp"

namespace kiv::lang::kiv::lambda {
namespace {

using ::kiv::val::Val;

// A failed write has nowhere to be reported and must not fail the native.
void write_stdout(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

KivlibResult identity_native(KivlibArgs args) {
    if (args.size() != 1) return std::unexpected(arity_message("identity-lambda", 1, args.size()));
    return args[0];
}

// The second argument is accepted and not used.
KivlibResult execute_with_param_native(KivlibArgs args) {
    if (args.size() != 2) return std::unexpected(arity_message("execute-lambda-with-param", 2, args.size()));
    const Val& tests = args[0];
    write_stdout(tests.is_vec() ? "Running " + std::to_string(tests.as_vec().size()) + " tests...\n"
                                : std::string("Running tests...\n"));
    return tests;
}

}  // namespace

std::vector<NativeImplementation> natives() {
    return {
        {"::kiv::lambda/identity", KivlibFunction::Regular{identity_native}},
        {"::kiv::lambda/execute-with-param", KivlibFunction::Regular{execute_with_param_native}},
    };
}

}  // namespace kiv::lang::kiv::lambda
