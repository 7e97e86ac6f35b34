#include "kiv/lang/bytecode/lambda_info.hpp"

#include <algorithm>

#include "kiv/json/value.hpp"
#include "kiv/lang/bytecode/exact_val.hpp"
#include "kiv/placeholder.hpp"
#include "kiv/val/hasher.hpp"

namespace kiv::lang::bytecode {

using ::kiv::val::Val;

namespace {

using ClosureEntry = const std::pair<const std::string, Val>*;

// Captured values in name order: the map itself has no order.
std::vector<ClosureEntry> sorted_closure(const ClosureEnv& env) {
    std::vector<ClosureEntry> entries;
    entries.reserve(env.size());
    for (const auto& entry : env) entries.push_back(&entry);
    std::ranges::sort(entries, {}, [](ClosureEntry e) -> const std::string& { return e->first; });
    return entries;
}

std::partial_ordering compare_closures(const ClosureEnv& a, const ClosureEnv& b) {
    const auto left = sorted_closure(a);
    const auto right = sorted_closure(b);
    return std::lexicographical_compare_three_way(
        left.begin(), left.end(), right.begin(), right.end(), [](ClosureEntry x, ClosureEntry y) {
            if (auto c = x->first <=> y->first; c != 0) return std::partial_ordering(c);
            return std::partial_ordering(x->second.cmp(y->second));
        });
}

void feed_texts(::kiv::val::Hasher& hasher, const std::vector<std::string>& texts) {
    hasher.write_usize(texts.size());
    for (const std::string& text : texts) hasher.write_str(text);
}

void write_texts(std::string& out, const std::vector<std::string>& texts) {
    out += "[";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) out += ", ";
        ::kiv::val::write_debug_quoted(out, texts[i]);
    }
    out += "]";
}

// Fixed keys: the code key must be the same in every process.
constexpr std::uint64_t kCodeKey0 = 0x6b69762d6c616d62ULL;
constexpr std::uint64_t kCodeKey1 = 0x64612d636f646521ULL;

}  // namespace

std::expected<LambdaInfo, std::string> LambdaInfo::deserialize(const ::kiv::json::Value&) {
    return std::unexpected(::kiv::not_available("reading compiled lambdas"));
}

template <class ValEq>
bool LambdaInfo::equal_with(const LambdaInfo& other, ValEq values_equal) const {
    if (parameters != other.parameters || instructions != other.instructions ||
        register_count != other.register_count || capture_vars != other.capture_vars ||
        defining_namespace != other.defining_namespace || is_lazy_param != other.is_lazy_param ||
        used_registers != other.used_registers || closure_env.size() != other.closure_env.size())
        return false;
    return std::ranges::all_of(closure_env, [&](const auto& entry) {
        auto it = other.closure_env.find(entry.first);
        return it != other.closure_env.end() && values_equal(entry.second, it->second);
    });
}

bool LambdaInfo::same_as(const LambdaInfo& other) const {
    return equal_with(other, [](const Val& a, const Val& b) { return a.eq(b); });
}

bool LambdaInfo::exactly_equals(const LambdaInfo& other) const {
    return equal_with(other, [](const Val& a, const Val& b) { return exact_equal(a, b); });
}

std::partial_ordering LambdaInfo::order(const LambdaInfo& other) const {
    if (auto c = parameters <=> other.parameters; c != 0) return c;
    if (auto c = std::lexicographical_compare_three_way(instructions.begin(), instructions.end(),
                                                        other.instructions.begin(), other.instructions.end());
        c != 0)
        return c;
    if (auto c = register_count <=> other.register_count; c != 0) return c;
    if (auto c = capture_vars <=> other.capture_vars; c != 0) return c;
    if (auto c = compare_closures(closure_env, other.closure_env); c != 0) return c;
    if (auto c = defining_namespace <=> other.defining_namespace; c != 0) return c;
    if (auto c = is_lazy_param <=> other.is_lazy_param; c != 0) return c;
    return used_registers <=> other.used_registers;
}

std::uint64_t LambdaInfo::code_key() const {
    ::kiv::val::KeyedHasher keyed(kCodeKey0, kCodeKey1);
    ::kiv::val::HasherRef hasher(keyed);
    hash(hasher);
    hasher.write_str(defining_namespace);
    hasher.write_u8(is_lazy_param ? 1 : 0);
    return keyed.finish();
}

void LambdaInfo::fmt_debug(std::string& out) const {
    out += "LambdaInfo { parameters: ";
    write_texts(out, parameters);
    out += ", instructions: [";
    for (std::size_t i = 0; i < instructions.size(); ++i) {
        if (i > 0) out += ", ";
        instructions[i].fmt_debug(out);
    }
    out += "], register_count: " + std::to_string(register_count);
    out += ", capture_vars: ";
    write_texts(out, capture_vars);
    out += ", closure_env: {";
    bool first = true;
    for (ClosureEntry entry : sorted_closure(closure_env)) {
        if (!first) out += ", ";
        first = false;
        ::kiv::val::write_debug_quoted(out, entry->first);
        out += ": ";
        entry->second.fmt_debug(out);
    }
    out += "}, defining_namespace: ";
    ::kiv::val::write_debug_quoted(out, defining_namespace);
    out += is_lazy_param ? ", is_lazy_param: true" : ", is_lazy_param: false";
    out += ", used_registers: [";
    for (std::size_t i = 0; i < used_registers.size(); ++i) {
        if (i > 0) out += ", ";
        out += std::to_string(used_registers[i]);
    }
    out += "] }";
}

void LambdaInfo::hash(::kiv::val::Hasher& hasher) const {
    feed_texts(hasher, parameters);
    hasher.write_usize(instructions.size());
    for (const Instruction& instruction : instructions) instruction.hash(hasher);
    hasher.write_u64(register_count);
    feed_texts(hasher, capture_vars);
    // Lambdas alike but for where they were defined (one per module of a
    // generated program) must not all share one hash.
    hasher.write_str(defining_namespace);
    hasher.write_u8(is_lazy_param ? 1 : 0);
}

std::string LambdaInfo::display() const {
    return "Lambda(" + std::to_string(parameters.size()) + " params, " + std::to_string(instructions.size()) +
           " instructions, " + std::to_string(capture_vars.size()) + " captured)";
}

std::expected<::kiv::json::Value, std::string> LambdaInfo::to_json() const {
    return std::unexpected(::kiv::not_available("writing compiled lambdas"));
}

}  // namespace kiv::lang::bytecode
