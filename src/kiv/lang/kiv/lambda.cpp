#include "kiv/lang/kiv/lambda.hpp"

#include <string>
#include <string_view>

#include "kiv/lang/kiv/arity.hpp"
#include "kiv/lang/kiv/io.hpp"
#include "kiv/val/val.hpp"

namespace kiv::lang::kiv::lambda {
namespace {

using ::kiv::val::Val;

KivlibResult identity_native(KivlibArgs args) {
    if (args.size() != 1) return std::unexpected(arity_message("identity-lambda", 1, args.size()));
    return args[0];
}

// The second argument is accepted and not used. The banner goes through the
// run's output, so a capture sees it; a failed write has nowhere to be
// reported and must not fail the native.
KivlibResult execute_with_param_native(::kiv::lang::vm::VM& vm, KivlibArgs args) {
    if (args.size() != 2) return std::unexpected(arity_message("execute-lambda-with-param", 2, args.size()));
    const Val& tests = args[0];
    const std::string banner = tests.is_vec() ? "Running " + std::to_string(tests.as_vec().size()) + " tests...\n"
                                              : std::string("Running tests...\n");
    (void)io::write_stdout(vm, banner);
    return tests;
}

}  // namespace

std::vector<NativeImplementation> natives() {
    return {
        {"::kiv::lambda/identity", KivlibFunction::Regular{identity_native}},
        {"::kiv::lambda/execute-with-param", KivlibFunction::VmAware{execute_with_param_native}},
    };
}

}  // namespace kiv::lang::kiv::lambda
