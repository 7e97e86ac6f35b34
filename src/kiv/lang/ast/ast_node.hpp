#pragma once
// A syntax-tree node kept inside a literal value: the element of a literal
// vector or map that is not itself a plain value, evaluated later.

#include "kiv/lang/ast/ast.hpp"
#include "kiv/val/boxed.hpp"

namespace kiv::lang::ast {

class AstNode final : public ::kiv::val::BoxedBase<AstNode> {
public:
    explicit AstNode(Value node) : node_(std::move(node)) {}

    const Value& node() const { return node_; }

    bool same_as(const AstNode& other) const { return node_ == other.node_; }

    void fmt_debug(std::string& out) const override;
    std::string display() const override { return "<AstNode>"; }
    // The node itself is never written.
    std::expected<json::Value, std::string> to_json() const override;
    std::string_view type_name() const override { return "AstNode"; }

private:
    Value node_;
};

}  // namespace kiv::lang::ast
