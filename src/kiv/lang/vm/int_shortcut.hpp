#pragma once
// Two-Int arithmetic and comparisons called by bare name ("add", "lt", ...),
// answered without any lookup: the inner loops of natives (reduce with
// "add", sort-by with "lt") and calls by name share this one table.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "kiv/val/val.hpp"

namespace kiv::lang::vm {

// The result for exactly two Int arguments and one of the ten names; nothing
// otherwise (and for "mod" by 0, which the general road reports). Arithmetic
// wraps on overflow.
inline std::optional<val::Val> integer_shortcut(std::string_view name, std::span<const val::Val> args) {
    using val::Val;
    if (args.size() != 2 || !args[0].is_int() || !args[1].is_int()) return std::nullopt;
    const std::int64_t a = args[0].as_int();
    const std::int64_t b = args[1].as_int();
    const auto ua = static_cast<std::uint64_t>(a);
    const auto ub = static_cast<std::uint64_t>(b);
    if (name == "add") return Val::integer(static_cast<std::int64_t>(ua + ub));
    if (name == "sub") return Val::integer(static_cast<std::int64_t>(ua - ub));
    if (name == "mul") return Val::integer(static_cast<std::int64_t>(ua * ub));
    if (name == "mod") {
        if (b == 0) return std::nullopt;
        // The smallest Int by -1 overflows the division; its remainder is 0.
        if (b == -1) return Val::integer(0);
        return Val::integer(a % b);
    }
    if (name == "lt") return Val::boolean(a < b);
    if (name == "gt") return Val::boolean(a > b);
    if (name == "lte") return Val::boolean(a <= b);
    if (name == "gte") return Val::boolean(a >= b);
    if (name == "eq") return Val::boolean(a == b);
    if (name == "ne") return Val::boolean(a != b);
    return std::nullopt;
}

}  // namespace kiv::lang::vm
