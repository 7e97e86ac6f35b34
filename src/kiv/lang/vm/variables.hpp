#pragma once
// Which scope frames a running body can see, shared by the variable lookup
// and by the snapshot a parallel flow hands to its worker VMs.

#include <cstddef>
#include <vector>

#include "kiv/lang/vm/scope_frame.hpp"

namespace kiv::lang::vm {

// Calls `visit(frame)` on the visible frames, innermost first: every frame
// down to and including the first Function frame (a compiled function does
// not see its callers' locals), then the global frame when the walk stopped
// above it. Lambda frames do not stop the walk: a lambda sees where it runs.
// Stops early and returns true as soon as `visit` returns true.
template <class Visit>
bool visit_visible_frames(const std::vector<ScopeFrame>& stack, Visit&& visit) {
    std::size_t index = stack.size();
    while (index > 0) {
        --index;
        if (visit(stack[index])) return true;
        if (stack[index].kind == ScopeFrame::Kind::Function) break;
    }
    if (index > 0) return visit(stack.front());
    return false;
}

// The variables a parallel flow's worker starts with besides the flow's
// earlier values: the current namespace's, overlaid with those visible in
// the scope stack (inner frames win).
Variables visible_variables_snapshot(const std::vector<ScopeFrame>& stack, const Variables* current_namespace);

}  // namespace kiv::lang::vm
