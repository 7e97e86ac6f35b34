#include "kiv/lang/bytecode/variable_metadata.hpp"

#include "kiv/lang/bytecode/exact_val.hpp"
#include "kiv/val/boxed.hpp"

namespace kiv::lang::bytecode {

namespace {

bool same_meta(const std::optional<::kiv::val::Val>& a, const std::optional<::kiv::val::Val>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || exact_equal(*a, *b);
}

std::weak_ordering compare_meta(const std::optional<::kiv::val::Val>& a, const std::optional<::kiv::val::Val>& b) {
    if (a.has_value() != b.has_value()) return a.has_value() <=> b.has_value();
    if (!a) return std::weak_ordering::equivalent;
    return a->cmp(*b);
}

}  // namespace

bool operator==(const VariableMetadata& a, const VariableMetadata& b) {
    return a.name == b.name && a.namespace_ == b.namespace_ && a.static_scope == b.static_scope &&
           same_meta(a.meta, b.meta) && a.source == b.source;
}

std::weak_ordering operator<=>(const VariableMetadata& a, const VariableMetadata& b) {
    if (auto c = a.name <=> b.name; c != 0) return c;
    if (auto c = a.namespace_ <=> b.namespace_; c != 0) return c;
    if (auto c = a.static_scope <=> b.static_scope; c != 0) return c;
    if (auto c = compare_meta(a.meta, b.meta); c != 0) return c;
    return a.source <=> b.source;
}

void fmt_debug(std::string& out, const VariableMetadata& metadata) {
    out += "VariableMetadata { name: ";
    ::kiv::val::write_debug_quoted(out, metadata.name);
    out += ", namespace: ";
    ::kiv::val::write_debug_quoted(out, metadata.namespace_);
    out += ", static_scope: ";
    ::kiv::val::write_debug_optional(out, metadata.static_scope);
    out += ", meta: ";
    if (metadata.meta) {
        out += "Some(";
        metadata.meta->fmt_debug(out);
        out += ")";
    } else {
        out += "None";
    }
    out += ", source: ";
    if (metadata.source) {
        out += "Some(";
        fmt_debug(out, *metadata.source);
        out += ")";
    } else {
        out += "None";
    }
    out += " }";
}

}  // namespace kiv::lang::bytecode
