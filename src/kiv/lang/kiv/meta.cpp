#include "kiv/lang/kiv/meta.hpp"

#include <charconv>
#include <cstdint>
#include <optional>
#include <utility>

#include "kiv/lang/ast/ast_node.hpp"
#include "kiv/lang/bytecode/lambda_info.hpp"
#include "kiv/lang/bytecode/program.hpp"
#include "kiv/lang/fmt/chars.hpp"
#include "kiv/lang/function_ref.hpp"
#include "kiv/lang/kiv/arity.hpp"
#include "kiv/lang/vm/ast_var_index.hpp"
#include "kiv/lang/vm/log.hpp"
#include "kiv/lang/vm/vm.hpp"
#include "kiv/val/boxed.hpp"
#include "kiv/val/val_map.hpp"

namespace kiv::lang::kiv::meta {
namespace {

using ::kiv::val::Val;
using ::kiv::val::ValMap;
using ::kiv::val::ValVec;

// --- lenient metadata text -------------------------------------------------------------

std::string_view trimmed(std::string_view text) { return fmt::detail::trim(text); }

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool enclosed_in(std::string_view text, char open, char close) {
    return text.size() >= 2 && text.front() == open && text.back() == close;
}

// An optional single sign, then ASCII digits only, within 64 bits.
std::optional<std::int64_t> read_integer(std::string_view text) {
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    for (char c : digits)
        if (!is_ascii_digit(c)) return std::nullopt;
    // from_chars takes a leading '-' but no '+'.
    const std::string_view parsed = text.front() == '+' ? digits : text;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(parsed.data(), parsed.data() + parsed.size(), value);
    if (error != std::errc{} || end != parsed.data() + parsed.size()) return std::nullopt;
    return value;
}

std::vector<std::string_view> split_at_commas(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (std::size_t comma = text.find(','); comma != std::string_view::npos; comma = text.find(',', start)) {
        pieces.push_back(trimmed(text.substr(start, comma - start)));
        start = comma + 1;
    }
    pieces.push_back(trimmed(text.substr(start)));
    return pieces;
}

std::optional<Val> read_value(std::string_view text);

// An element that reads as nothing else keeps its text.
Val read_element(std::string_view text) {
    if (auto value = read_value(text)) return std::move(*value);
    return Val::str(text);
}

Val read_list(std::string_view inner) {
    ValVec items;
    if (!inner.empty())
        for (std::string_view piece : split_at_commas(inner)) items.push_back(read_element(piece));
    return Val::vec(std::move(items));
}

Val read_map(std::string_view inner) {
    ValMap entries;
    if (!inner.empty()) {
        for (std::string_view piece : split_at_commas(inner)) {
            const std::size_t colon = piece.find(':');
            if (colon == std::string_view::npos) continue;
            std::string_view key = trimmed(piece.substr(0, colon));
            if (enclosed_in(key, '"', '"')) key = key.substr(1, key.size() - 2);
            entries.insert(key, read_element(trimmed(piece.substr(colon + 1))));
        }
    }
    return Val::map(std::move(entries));
}

// `text` is trimmed; nullopt when it reads as nothing.
std::optional<Val> read_value(std::string_view text) {
    if (text.empty()) return std::nullopt;
    if (enclosed_in(text, '"', '"')) return Val::str(text.substr(1, text.size() - 2));
    if (text.front() == '[' && text.back() == ']') return read_list(trimmed(text.substr(1, text.size() - 2)));
    if (text.front() == '{' && text.back() == '}') return read_map(trimmed(text.substr(1, text.size() - 2)));
    if (text == "true") return Val::boolean(true);
    if (text == "false") return Val::boolean(false);
    if (text == "null") return Val::null();
    if (auto number = read_integer(text)) return Val::integer(*number);
    return std::nullopt;
}

// --- subjects ---------------------------------------------------------------------------

const bytecode::LambdaInfo* lazy_lambda(const Val& value) {
    if (!value.is_box()) return nullptr;
    const auto* lambda = value.as_box().as<bytecode::LambdaInfo>();
    return lambda != nullptr && lambda->parameters.empty() ? lambda : nullptr;
}

// The name a lazy argument loads first, read without running it.
std::optional<std::string> first_loaded_name(const bytecode::BytecodeProgram& program,
                                             const bytecode::LambdaInfo& lambda) {
    for (const bytecode::Instruction& instruction : lambda.instructions) {
        const auto* load = instruction.get_if<bytecode::op::LoadVar>();
        if (load == nullptr) continue;
        const bytecode::Constant* constant = program.constant(load->var_name);
        if (constant == nullptr) continue;
        const auto* value = constant->get_if<Val>();
        if (value != nullptr && value->is_str()) return std::string(value->as_str());
    }
    return std::nullopt;
}

std::string namespace_reference_text(const ast::NsRef& reference) {
    std::string text = "::";
    for (std::size_t i = 0; i < reference.ns.parts.size(); ++i) {
        if (i > 0) text += "::";
        text += reference.ns.parts[i].name;
    }
    if (reference.function_name) text += "/" + *reference.function_name;
    return text;
}

std::optional<std::string> name_of(const Val& value) {
    if (value.is_str()) return std::string(value.as_str());
    if (!value.is_box()) return std::nullopt;
    if (const auto* function = value.as_box().as<function_ref::FunctionRef>()) return function->name();
    if (const auto* node = value.as_box().as<ast::AstNode>()) {
        const auto* ref = node->node().if_is<ast::Ref>();
        if (ref == nullptr) return std::nullopt;
        if (const auto* ns_ref = std::get_if<ast::NsRef>(&ref->ref)) return namespace_reference_text(*ns_ref);
    }
    return std::nullopt;
}

// The "$val" text of a typed function value.
std::optional<std::string> typed_function_name(const Val& value) {
    if (!value.is_map()) return std::nullopt;
    const Val* type = value.as_map().get("$type");
    const Val* name = value.as_map().get("$val");
    if (type == nullptr || !type->is_str() || type->as_str() != "::kiv::type/Fn") return std::nullopt;
    if (name == nullptr || !name->is_str()) return std::nullopt;
    return std::string(name->as_str());
}

// --- sources of metadata ----------------------------------------------------------------

// Splits on "::" and drops empty pieces: "::geo::shapes" is geo, shapes.
std::vector<std::string> namespace_segments(std::string_view text) {
    std::vector<std::string> segments;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t separator = text.find("::", start);
        const std::size_t end = separator == std::string_view::npos ? text.size() : separator;
        if (end > start) segments.emplace_back(text.substr(start, end - start));
        if (separator == std::string_view::npos) break;
        start = separator + 2;
    }
    return segments;
}

const ast::Namespace* parsed_namespace(const vm::VM& machine, const std::vector<std::string>& segments) {
    const auto& index = machine.artefacts().ast_var_index;
    if (!index) return nullptr;
    const auto found = index->namespaces.find(ast::NsPath::from_segments(segments));
    return found == index->namespaces.end() ? nullptr : &found->second;
}

std::optional<Val> from_syntax_tree(const vm::VM& machine, std::string_view name) {
    if (!machine.artefacts().ast_var_index || !name.starts_with("::")) return std::nullopt;
    std::string_view rest = name;
    while (rest.starts_with("::")) rest.remove_prefix(2);
    const std::size_t rest_slash = rest.rfind('/');
    if (rest_slash == std::string_view::npos) return std::nullopt;
    const ast::Namespace* ns = parsed_namespace(machine, namespace_segments(rest.substr(0, rest_slash)));
    if (ns == nullptr) return std::nullopt;
    const std::string_view variable = rest.substr(rest_slash + 1);
    for (const auto& [var, value] : ns->scope)
        if (var.sym.name == variable && var.meta) return var.meta->val;
    return std::nullopt;
}

Val registry_metadata(const bytecode::VariableInfo& entry) {
    if (!entry.metadata) return Val::null();
    if (!entry.metadata->is_str()) return *entry.metadata;
    auto parsed = parse_json_value(entry.metadata->as_str());
    return parsed ? std::move(*parsed) : *entry.metadata;
}

std::optional<Val> from_registry(const bytecode::BytecodeProgram& program, std::string_view name) {
    for (const auto& [ns_name, ns] : program.namespaces.namespaces) {
        for (const auto& [key, entry] : ns.variables) {
            const bool qualified = name.size() == ns_name.size() + 1 + entry.name.size() && name.starts_with(ns_name) &&
                                   name[ns_name.size()] == '/' && name.ends_with(entry.name);
            if (entry.name == name || qualified) return registry_metadata(entry);
        }
    }
    return std::nullopt;
}

std::optional<Val> from_variables(const vm::VM& machine, const std::string& name) {
    if (auto declared = machine.lookup_variable("__meta__" + name)) return std::move(*declared);
    auto value = machine.lookup_variable(name);
    if (!value) return std::nullopt;
    if (value->is_map())
        if (const Val* meta = value->as_map().get("$meta")) return *meta;
    return Val::map({{Val::str("name"), Val::str(name)}, {Val::str("type"), Val::str(val::kind_name(value->kind()))}});
}

Val metadata_of(vm::VM& machine, const Val& subject) {
    Val current = subject;
    if (const auto* lambda = lazy_lambda(subject)) {
        if (auto loaded = first_loaded_name(machine.program(), *lambda)) {
            current = Val::str(*loaded);
        } else {
            auto produced = machine.execute_lambda(subject, {});
            if (!produced) {
                vm::logger().warn("::kiv::meta/get: Could not evaluate lazy lambda: {}", produced.error().to_string());
                return Val::null();
            }
            current = std::move(*produced);
        }
    }
    if (auto name = name_of(current)) {
        if (auto found = from_syntax_tree(machine, *name)) return std::move(*found);
        if (auto found = from_registry(machine.program(), *name)) return std::move(*found);
        if (current.is_str())
            if (auto found = from_variables(machine, *name)) return std::move(*found);
    }
    // The nested call gets a Str, so it never comes back here.
    if (auto typed = typed_function_name(subject)) return metadata_of(machine, Val::str(*typed));
    return Val::null();
}

KivlibResult get_native(vm::VM& machine, KivlibArgs args) {
    if (args.size() != 1) return std::unexpected(arity_message("::kiv::meta/get", 1, args.size()));
    return metadata_of(machine, args[0]);
}

// --- where a function was defined ----------------------------------------------------------

std::string_view short_name(std::string_view name) {
    const std::size_t slash = name.rfind('/');
    return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

// "::geo::shapes" gives geo/shapes.kiv; a text without "::" gives unknown.kiv.
std::string file_from_namespace(std::string_view ns) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (std::size_t separator = ns.find("::"); separator != std::string_view::npos;
         separator = ns.find("::", start)) {
        pieces.push_back(ns.substr(start, separator - start));
        start = separator + 2;
    }
    pieces.push_back(ns.substr(start));
    if (pieces.size() < 2) return "unknown.kiv";
    std::string file;
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        if (i > 1) file += "/";
        file += pieces[i];
    }
    return file + ".kiv";
}

// The parsed definition of a function, for programs whose compiled record
// lacks its position.
const ast::Var* parsed_definition(const vm::VM& machine, std::string_view ns, std::string_view name) {
    const ast::Namespace* parsed = parsed_namespace(machine, namespace_segments(ns));
    if (parsed == nullptr) return nullptr;
    for (const auto& [var, value] : parsed->scope)
        if (var.sym.name == name && var.src) return &var;
    return nullptr;
}

// The first path in byte order, so the answer does not hang on hashing.
std::optional<std::string> first_recorded_file(const bytecode::SourceMap& source_map) {
    std::optional<std::string> first;
    for (const auto& [path, text] : source_map.file_contents)
        if (!first || path < *first) first = path;
    return first;
}

struct Position {
    std::optional<std::string> file;
    std::uint64_t line = 1;
    std::uint64_t column = 1;
    std::uint64_t position = 0;
};

// The definition's own position when the compiled record or the parsed tree
// knows it; the file otherwise falls back to the namespace's file, a
// recorded source file, and last a path made from the namespace.
Position definition_position(const vm::VM& machine, const bytecode::FunctionInfo& function, std::string_view name) {
    Position found;
    const ast::Var* parsed = parsed_definition(machine, function.namespace_, name);
    if (function.source && function.source->line > 0) {
        found = {function.source->file, function.source->line, function.source->column, function.source->position};
    } else if (parsed != nullptr) {
        found = {parsed->src->file, parsed->src->line, parsed->src->column, parsed->src->position};
    }
    if (found.file && !found.file->empty()) return found;
    if (const ast::Namespace* ns = parsed_namespace(machine, namespace_segments(function.namespace_));
        ns != nullptr && ns->source_file && !ns->source_file->empty()) {
        found.file = ns->source_file;
    } else if (auto recorded = first_recorded_file(machine.program().source_map)) {
        found.file = std::move(recorded);
    } else {
        found.file = file_from_namespace(function.namespace_);
    }
    return found;
}

Val source_record(const std::optional<Position>& position) {
    ValMap record;
    record.insert("$type", Val::str("::kiv::meta/Source"));
    record.insert("file", position ? Val::str(*position->file) : Val::null());
    record.insert("line", position ? Val::integer(static_cast<std::int64_t>(position->line)) : Val::null());
    record.insert("column", position ? Val::integer(static_cast<std::int64_t>(position->column)) : Val::null());
    record.insert("position", position ? Val::integer(static_cast<std::int64_t>(position->position)) : Val::null());
    return Val::map(std::move(record));
}

// The entry's own namespace is preferred, so a namesake defined elsewhere
// never lends its position; otherwise the first namesake in program order.
const bytecode::FunctionInfo* compiled_function(const bytecode::BytecodeProgram& program, std::string_view ns,
                                                std::string_view entry_name) {
    const std::string suffix = "/" + std::string(short_name(entry_name));
    const auto named = [&](const bytecode::FunctionInfo& function) {
        return function.name == entry_name || function.name.ends_with(suffix);
    };
    for (const bytecode::FunctionInfo& function : program.functions)
        if (named(function) && function.namespace_ == ns) return &function;
    for (const bytecode::FunctionInfo& function : program.functions)
        if (named(function)) return &function;
    return nullptr;
}

std::optional<Position> find_function(const vm::VM& machine, std::string_view name) {
    const bytecode::BytecodeProgram& program = machine.program();
    for (const std::string& ns : program.namespaces.namespace_paths()) {
        for (const bytecode::VariableInfo* entry : program.namespaces.functions_in(ns)) {
            if (short_name(entry->name) != name && entry->name != name) continue;
            if (const auto* function = compiled_function(program, ns, entry->name))
                return definition_position(machine, *function, short_name(entry->name));
        }
    }
    return std::nullopt;
}

KivlibResult source_native(vm::VM& machine, KivlibArgs args) {
    if (args.size() != 1) return std::unexpected(arity_message("::kiv::meta/source", 1, args.size()));
    Val subject = args[0];
    if (lazy_lambda(subject) != nullptr) {
        auto produced = machine.execute_lambda(subject, {});
        if (!produced) {
            vm::logger().warn("source: Could not evaluate lazy lambda: {}", produced.error().to_string());
            return Val::null();
        }
        subject = std::move(*produced);
    }
    if (!subject.is_str()) return Val::null();
    return source_record(find_function(machine, subject.as_str()));
}

// --- test marker ---------------------------------------------------------------------------

bool is_test_text(const Val& value) { return value.is_str() && value.as_str() == "test"; }

bool marks_test(const Val& metadata) {
    if (metadata.is_str()) return is_test_text(metadata);
    if (metadata.is_vec()) {
        for (const Val& item : metadata.as_vec())
            if (is_test_text(item)) return true;
        return false;
    }
    if (metadata.is_map()) {
        const Val* marker = metadata.as_map().get("test");
        if (marker == nullptr || marker->is_null()) return false;
        return marker->is_bool() ? marker->as_bool() : true;
    }
    return false;
}

KivlibResult is_test_native(vm::VM& machine, KivlibArgs args) {
    if (args.size() != 1) return std::unexpected(arity_message("::kiv::test/is-test", 1, args.size()));
    auto metadata = get_native(machine, args);
    if (!metadata) return metadata;
    return Val::boolean(marks_test(*metadata));
}

}  // namespace

std::expected<Val, std::string> parse_json_value(std::string_view text) {
    const std::string_view content = trimmed(text);
    if (auto value = read_value(content)) return std::move(*value);
    return std::unexpected("Cannot parse JSON: " + std::string(content));
}

std::vector<NativeImplementation> natives() {
    return {
        {"::kiv::meta/get", KivlibFunction::VmAware{get_native}},
        {"::kiv::meta/source", KivlibFunction::VmAware{source_native}},
        {"::kiv::test/is-test", KivlibFunction::VmAware{is_test_native}},
    };
}

}  // namespace kiv::lang::kiv::meta
