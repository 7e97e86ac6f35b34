#include "kiv/lang/ast/ast_node.hpp"

#include "kiv/json/value.hpp"

namespace kiv::lang::ast {

void AstNode::fmt_debug(std::string& out) const {
    out += "AstNode(";
    out += debug_text(node_);
    out += ')';
}

std::expected<json::Value, std::string> AstNode::to_json() const {
    json::Object object;
    object.set("$ast", json::Value::string("lang::Value"));
    return json::Value::object(std::move(object));
}

}  // namespace kiv::lang::ast
