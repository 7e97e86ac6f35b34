#include "kiv/lang/kiv/core.hpp"

#include "kiv/lang/bytecode/lambda_info.hpp"
#include "kiv/lang/kiv/arity.hpp"
#include "kiv/lang/vm/vm.hpp"
#include "kiv/val/boxed.hpp"
#include "kiv/val/val.hpp"

namespace kiv::lang::kiv::core {
namespace {

using ::kiv::val::Val;

bool is_thunk(const Val& value) {
    if (!value.is_box()) return false;
    const auto* lambda = value.as_box().as<bytecode::LambdaInfo>();
    return lambda != nullptr && lambda->parameters.empty();
}

// Anything but a thunk (a lambda with parameters included) is its own value.
KivlibResult do_native(vm::VM& machine, KivlibArgs args) {
    if (args.size() != 1) return std::unexpected(arity_message("::kiv::core/do", 1, args.size()));
    const Val& value = args[0];
    if (!is_thunk(value)) return value;
    auto produced = machine.execute_lambda(value, {});
    if (!produced) return std::unexpected("Lambda execution error: " + produced.error().to_string());
    return std::move(*produced);
}

}  // namespace

std::vector<NativeImplementation> natives() { return {{"::kiv::core/do", KivlibFunction::VmAware{do_native}}}; }

}  // namespace kiv::lang::kiv::core
