// Collection and template literals. A literal without embedded
// expressions is one constant; a list or map holding syntax-tree nodes is
// built at run time element by element. Counts that do not fit their
// operand are compile errors, never truncated.

#include "kiv/lang/ast/ast_node.hpp"
#include "kiv/lang/bytecode/operand.hpp"
#include "kiv/lang/compiler/compiler.hpp"
#include "kiv/val/val_map.hpp"
#include "kiv/lang/compiler/log.hpp"

namespace kiv::lang::compiler {

namespace {

const ast::AstNode* syntax_node_of(const ::kiv::val::Val& value) {
    if (!value.is(::kiv::val::Kind::Box)) return nullptr;
    return value.as_box().as<ast::AstNode>();
}

}  // namespace

bool contains_syntax_nodes(const ::kiv::val::Val& value) {
    switch (value.kind()) {
        case ::kiv::val::Kind::Box: return syntax_node_of(value) != nullptr;
        case ::kiv::val::Kind::Vec:
            for (const ::kiv::val::Val& element : value.as_vec()) {
                if (contains_syntax_nodes(element)) return true;
            }
            return false;
        case ::kiv::val::Kind::Map:
            for (const auto& [key, entry] : value.as_map()) {
                if (contains_syntax_nodes(entry)) return true;
            }
            return false;
        default: return false;
    }
}

// The register holding one element of a literal built at run time.
CompileResult Compiler::compile_element(const ::kiv::val::Val& element, bool* is_spread) {
    if (const ast::AstNode* node = syntax_node_of(element)) {
        if (is_spread != nullptr) *is_spread = node->node().is<ast::Value::VariadicExpansion>();
        return compile_value(node->node());
    }
    const std::uint32_t reg = take_register();
    if (contains_syntax_nodes(element)) {
        if (value_depth_ >= max_value_depth)
            return std::unexpected(std::string("expression nesting is too deep to compile"));
        ++value_depth_;
        auto nested = compile_collection_literal(element, reg);
        --value_depth_;
        if (!nested) return std::unexpected(std::move(nested.error()));
        return reg;
    }
    emit_instruction(bytecode::op::LoadConst{.dest = reg, .constant = find_constant(bytecode::Constant::val(element.clone()))});
    return reg;
}

CompileStatus Compiler::compile_collection_literal(const ::kiv::val::Val& literal, std::uint32_t dest) {
    auto& log = logger();
    if (literal.is_vec() && contains_syntax_nodes(literal)) {
        log.trace("Compiler: Vector literal contains boxed AST nodes, compiling dynamically");
        const auto& elements = literal.as_vec();
        auto count = bytecode::checked_operand<std::uint16_t>(elements.size(), "vector literal elements");
        if (!count) return std::unexpected(std::move(count.error()));
        const std::uint32_t start = take_register();
        std::vector<std::uint32_t> registers;
        std::vector<bool> spreads;
        for (const ::kiv::val::Val& element : elements) {
            bool spread = false;
            auto reg = compile_element(element, &spread);
            if (!reg) return std::unexpected(std::move(reg.error()));
            registers.push_back(*reg);
            spreads.push_back(spread);
        }
        auto mask = bytecode::checked_mask(spreads, "spread vector literal element");
        if (!mask) return std::unexpected(std::move(mask.error()));
        emit_make_vec(dest, start, registers, *count, *mask);
        return {};
    }
    if (literal.is_map() && contains_syntax_nodes(literal)) {
        log.trace("Compiler: Map literal contains boxed AST nodes, compiling dynamically");
        emit_instruction(bytecode::op::LoadConst{
            .dest = dest, .constant = find_constant(bytecode::Constant::val(::kiv::val::Val::new_map()))});
        for (const auto& [key, entry] : literal.as_map()) {
            const std::uint32_t key_register = take_register();
            emit_instruction(bytecode::op::LoadConst{
                .dest = key_register, .constant = find_constant(bytecode::Constant::val(key.clone()))});
            auto value_register = compile_element(entry, nullptr);
            if (!value_register) return std::unexpected(std::move(value_register.error()));
            emit_instruction(
                bytecode::op::SetElement{.collection = dest, .index = key_register, .value = *value_register});
        }
        return {};
    }
    emit_instruction(bytecode::op::LoadConst{.dest = dest, .constant = find_constant(bytecode::Constant::val(literal.clone()))});
    return {};
}

CompileResult Compiler::compile_template_literal(const ast::TemplateLiteral& templ) {
    auto& log = logger();
    log.trace("Compiler: Compiling template literal with {} parts", templ.parts.size());
    auto count = bytecode::checked_operand<std::uint8_t>(templ.parts.size(), "template parts");
    if (!count) return std::unexpected(std::move(count.error()));
    std::vector<std::uint32_t> registers;
    for (const ast::TemplatePart& part : templ.parts) {
        if (const auto* expression = std::get_if<ast::TemplatePart::Expression>(&part.part)) {
            auto reg = compile_value(*expression->value);
            if (!reg) return reg;
            registers.push_back(*reg);
        } else {
            const std::uint32_t reg = take_register();
            const auto& text = std::get<ast::TemplatePart::Text>(part.part).text;
            emit_instruction(bytecode::op::LoadConst{.dest = reg, .constant = text_constant(text)});
            registers.push_back(reg);
        }
    }
    const std::uint32_t dest = take_register();
    if (registers.empty()) {
        emit_instruction(bytecode::op::LoadConst{.dest = dest, .constant = text_constant("")});
    } else {
        const std::uint32_t first = registers.front();
        for (std::size_t i = 0; i < registers.size(); ++i) {
            const auto target = static_cast<std::uint32_t>(first + i);
            if (registers[i] != target) emit_instruction(bytecode::op::Move{.dest = target, .src = registers[i]});
        }
        emit_instruction(bytecode::op::TemplateInterpolate{.dest = dest, .parts_start = first, .parts_count = *count});
    }
    log.trace("Compiler: Compiled template literal with {} parts", templ.parts.size());
    return dest;
}

// Moves the element registers into one window from `start` and builds the
// vector there, with spreads where the mask says so.
void Compiler::emit_make_vec(std::uint32_t dest, std::uint32_t start, std::span<const std::uint32_t> registers,
                             std::uint16_t count, std::uint64_t spread_mask) {
    for (std::size_t i = 0; i < registers.size(); ++i) {
        const auto target = static_cast<std::uint32_t>(start + i);
        if (registers[i] != target) emit_instruction(bytecode::op::Move{.dest = target, .src = registers[i]});
    }
    if (spread_mask != 0) {
        emit_instruction(bytecode::op::MakeVecWithSpread{
            .dest = dest, .elements_start = start, .count = count, .spread_mask = spread_mask});
        logger().trace("Compiler: Created vector with spread (spread_mask: {:b})", spread_mask);
    } else {
        emit_instruction(bytecode::op::MakeVec{.dest = dest, .elements_start = start, .count = count});
    }
}

}  // namespace kiv::lang::compiler
