// Flattening of deep paths. The walk keeps its own stack, so neither the
// nesting of first paths nor that of second paths costs native stack.

#include "kiv/lang/vm/deep_path.hpp"

namespace kiv::lang::vm {

void flatten_into(const ast::DeepPath& path, std::vector<DeepPathStep>& steps) {
    // Paths still to visit, the next one on top.
    std::vector<const ast::DeepPath*> pending{&path};
    while (!pending.empty()) {
        const ast::DeepPath* current = pending.back();
        pending.pop_back();
        std::visit(
            [&](const auto& step) {
                using Step = std::decay_t<decltype(step)>;
                if constexpr (std::is_same_v<Step, ast::DeepPath::Chain>) {
                    pending.push_back(&*step.second);
                    pending.push_back(&*step.first);
                } else {
                    steps.push_back(DeepPathStep{step});
                }
            },
            current->step);
    }
}

}  // namespace kiv::lang::vm
