#pragma once
// Calls by a name held in a value: the choice between the qualified road
// and the plain by-name road, shared by callable values and call nodes.

#include <string_view>

#include "kiv/lang/vm/vm.hpp"

namespace kiv::lang::vm {

// At least "::", then a "/" anywhere: "::app::util/join".
bool is_qualified_function_name(std::string_view name) noexcept;

// A qualified name through execute_function_call_by_qualified_name, any
// other text through execute_function_call_by_name.
VmResult<Val> call_by_name(VM& vm, std::string_view name, Args args);

}  // namespace kiv::lang::vm
