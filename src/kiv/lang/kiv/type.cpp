#include "kiv/lang/kiv/type.hpp"

namespace kiv::lang::kiv::type {

std::vector<NativeImplementation> natives() {
    auto all = constructor_natives();
    for (auto& native : predicate_natives()) all.push_back(std::move(native));
    return all;
}

}  // namespace kiv::lang::kiv::type
