#pragma once
// One lexical scope of a running program: its variables and the type
// constructors and conversions registered while it lives.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "kiv/lang/bytecode/text_map.hpp"
#include "kiv/val/val.hpp"

namespace kiv::lang::vm {

using Variables = bytecode::TextOrderedMap<val::Val>;

struct ScopeFrame {
    // How the frame came to be; decides what a store and a lookup may reach.
    enum class Kind : std::uint8_t {
        // The global frame, EnterScope, a parallel level's earlier values.
        Block,
        // A lambda's parameters and captures: its stores stay local, its
        // lookups see the frames below.
        Lambda,
        // A compiled function's parameters: its stores stay local and its
        // lookups stop here (then the global frame and the namespace).
        Function,
    };

    Variables variables;
    bytecode::TextOrderedMap<std::string> local_types;
    // (source type, target type) to the implementation function's name.
    std::vector<std::pair<std::pair<std::string, std::string>, std::string>> local_implementations;
    Kind kind = Kind::Block;

    ScopeFrame() = default;
    explicit ScopeFrame(Kind frame_kind) : kind(frame_kind) {}

    void register_local_implementation(std::string source, std::string target, std::string function);
    void register_local_type(std::string type_name, std::string constructor);
    std::optional<std::string> find_local_implementation(std::string_view source, std::string_view target) const;
};

}  // namespace kiv::lang::vm
