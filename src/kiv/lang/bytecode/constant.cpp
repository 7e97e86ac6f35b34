#include "kiv/lang/bytecode/constant.hpp"

#include <algorithm>
#include <array>
#include <memory>

#include "kiv/lang/bytecode/exact_val.hpp"
#include "kiv/val/boxed.hpp"
#include "kiv/val/hasher.hpp"

namespace kiv::lang::bytecode {

using ::kiv::val::Val;

namespace {

template <class... Fs>
struct Overloaded : Fs... {
    using Fs::operator()...;
};

// Variants sorted, so that records equal in any order feed the same.
void feed_variant_type(::kiv::val::Hasher& hasher, const type_ref::TypeRef& record) {
    auto variants = record.variants();
    std::ranges::sort(variants);
    hasher.write_str(record.name());
    hasher.write_usize(variants.size());
    for (const auto& [name, type] : variants) {
        hasher.write_str(name);
        hasher.write_u8(type ? 1 : 0);
        if (type) hasher.write_str(*type);
    }
}

}  // namespace

std::string_view constant_kind_name(ConstantKind kind) {
    static constexpr std::array<std::string_view, 5> kNames{"Val", "FunctionRef", "TypeRef", "VariantTypeRef",
                                                            "StringRef"};
    return kNames[static_cast<std::size_t>(kind)];
}

std::optional<std::string_view> Constant::name_text(bool type_names) const {
    return std::visit(Overloaded{
                          [](const Val& v) -> std::optional<std::string_view> {
                              if (v.is_str()) return v.as_str();
                              return std::nullopt;
                          },
                          [](const FunctionRef& f) -> std::optional<std::string_view> { return f.name; },
                          [](const StringRef& s) -> std::optional<std::string_view> { return s.text; },
                          [&](const TypeRef& t) -> std::optional<std::string_view> {
                              if (type_names) return t.name;
                              return std::nullopt;
                          },
                          [&](const type_ref::TypeRef& t) -> std::optional<std::string_view> {
                              if (type_names) return t.name();
                              return std::nullopt;
                          },
                      },
                      payload_);
}

Val Constant::load() const {
    return std::visit(Overloaded{
                          [](const Val& v) { return v.clone(); },
                          [](const FunctionRef& f) { return Val::boxed(std::make_unique<::kiv::val::BoxedText>(f.name)); },
                          [](const TypeRef& t) { return Val::str(t.name); },
                          [](const type_ref::TypeRef& t) { return Val::boxed(t.clone_box()); },
                          [](const StringRef& s) { return Val::str(s.text); },
                      },
                      payload_);
}

bool operator==(const Constant& a, const Constant& b) {
    if (a.payload_.index() != b.payload_.index()) return false;
    return std::visit(Overloaded{
                          [&](const Val& v) { return exact_equal(v, std::get<Val>(b.payload_)); },
                          [&](const type_ref::TypeRef& t) { return t.same_as(std::get<type_ref::TypeRef>(b.payload_)); },
                          [&](const auto& text) { return text == std::get<std::decay_t<decltype(text)>>(b.payload_); },
                      },
                      a.payload_);
}

void Constant::hash(::kiv::val::Hasher& hasher) const {
    hasher.write_u8(static_cast<std::uint8_t>(kind()));
    std::visit(Overloaded{
                   [&](const Val& v) { exact_hash(v, hasher); },
                   [&](const FunctionRef& f) { hasher.write_str(f.name); },
                   [&](const TypeRef& t) { hasher.write_str(t.name); },
                   [&](const type_ref::TypeRef& t) { feed_variant_type(hasher, t); },
                   [&](const StringRef& s) { hasher.write_str(s.text); },
               },
               payload_);
}

void Constant::fmt_debug(std::string& out) const {
    out += constant_kind_name(kind());
    out += "(";
    std::visit(Overloaded{
                   [&](const Val& v) { v.fmt_debug(out); },
                   [&](const FunctionRef& f) { ::kiv::val::write_debug_quoted(out, f.name); },
                   [&](const TypeRef& t) { ::kiv::val::write_debug_quoted(out, t.name); },
                   [&](const type_ref::TypeRef& t) { t.fmt_debug(out); },
                   [&](const StringRef& s) { ::kiv::val::write_debug_quoted(out, s.text); },
               },
               payload_);
    out += ")";
}

}  // namespace kiv::lang::bytecode
