// Event handlers and scheduled functions: the same walk over the program's
// definitions with a different metadata key, map, error and log texts.

#include "kiv/lang/compiler/extraction.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "kiv/json/json.hpp"
#include "kiv/lang/compiler/log.hpp"
#include "kiv/val/unicode.hpp"
#include "kiv/val/val_map.hpp"

namespace kiv::lang::compiler {

using ::kiv::val::Val;
using ::kiv::val::ValMap;
using ::kiv::val::ValVec;

namespace {

// The differences between the two twins.
struct HandlerKind {
    std::string_view metadata_key;
    bytecode::TextOrderedMap<Val> Compiler::*target;
    bool drops_earlier_errors;
    CompileError::Detail (*error)(std::string name, const std::string& trigger);
    std::string_view extracting;
    std::string_view scanning;
    std::string_view scanning_count;
    std::string_view checking;
    std::string_view checking_metadata;
    std::string_view found_with;
    std::string_view found;
    std::string_view duplicate;
    std::string_view found_count;
};

const HandlerKind event_handlers_kind{
    "on-event",
    &Compiler::event_handlers,
    true,
    [](std::string name, const std::string& trigger) -> CompileError::Detail {
        return CompileError::InvalidEventHandler{std::move(name), trigger,
                                                 "Event handler must accept an event parameter"};
    },
    "Extracting event handlers from {} namespaces",
    "Scanning namespace: {}",
    "Scanning namespace {} with {} variables",
    "Checking variable: {} (has meta: {})",
    "Checking metadata for {}: {}",
    "Found event handler {} with type {}",
    "Found event handler: {} for event type: {}",
    "Skipping duplicate event handler: {}",
    "Found {} event handler types",
};

const HandlerKind scheduled_functions_kind{
    "schedule",
    &Compiler::scheduled_functions,
    false,
    [](std::string name, const std::string&) -> CompileError::Detail {
        return CompileError::InvalidScheduledFunction{std::move(name),
                                                      "Scheduled function must accept an event parameter"};
    },
    "Extracting scheduled functions from {} namespaces",
    "Scanning namespace for scheduled functions: {}",
    "Scanning namespace {} for scheduled functions with {} variables",
    "Checking variable for schedule: {} (has meta: {})",
    "Checking schedule metadata for {}: {}",
    "Found scheduled function {} with cron {}",
    "Found scheduled function: {} with cron: {}",
    "Skipping duplicate scheduled function: {}",
    "Found {} scheduled function types",
};

// A handler is called with the event, so it must declare a parameter.
bool accepts_event_parameter(const ast::Value& value) {
    if (const auto* lambda = value.if_is<ast::Lambda>()) return !lambda->args.args.empty();
    if (const auto* fn = value.if_is<ast::Value::Fn>()) {
        return std::ranges::any_of(fn->defs, [](const ast::FnDef& def) { return !def.args.args.empty(); });
    }
    return false;
}

// Where the error points: the definition's name as the source records it.
std::optional<ast::Source> error_location(const ast::Var& var) {
    if (!var.src) return std::nullopt;
    ast::Source location = *var.src;
    location.length = var.sym.name.size();
    return location;
}

Val source_number(std::uint64_t number) { return Val::integer(static_cast<std::int32_t>(number)); }

SourceTexts copy_source_texts(const std::unordered_map<std::string, std::string>& files) {
    std::vector<const std::pair<const std::string, std::string>*> sorted;
    for (const auto& file : files) sorted.push_back(&file);
    std::ranges::sort(sorted, {}, [](const auto* file) { return file->first; });
    SourceTexts texts;
    for (const auto* file : sorted) texts.emplace(file->first, file->second);
    return texts;
}

void scan_for_handlers(Compiler& compiler, const HandlerKind& kind, const std::string& namespace_text,
                       const ast::Namespace& ns) {
    auto& log = logger();
    log.trace(fmt::runtime(kind.scanning), namespace_text);
    log.trace(fmt::runtime(kind.scanning_count), namespace_text, ns.scope.size());
    for (const auto& [var, value] : ns.scope) {
        const std::string& name = var.sym.name;
        log.trace(fmt::runtime(kind.checking), name, var.meta.has_value());
        if (!var.meta) continue;
        if (log.should_log(spdlog::level::trace))
            log.trace(fmt::runtime(kind.checking_metadata), name, var.meta->val.debug_string());
        const auto trigger_value = metadata_member(var.meta->val, kind.metadata_key);
        if (!trigger_value || !trigger_value->is_str()) continue;
        const std::string trigger(trigger_value->as_str());
        log.trace(fmt::runtime(kind.found_with), name, trigger);
        log.trace(fmt::runtime(kind.found), name, trigger);

        const std::string handler_name = namespace_text + "/" + name;
        if (!accepts_event_parameter(value)) {
            compiler.compile_errors.push_back(CompileError{kind.error(handler_name, trigger), error_location(var)});
        }
        auto entry = handler_record(trigger, namespace_text, name, var);
        if (!file_record(compiler.*kind.target, entry.trigger, std::move(entry.record))) {
            log.debug(fmt::runtime(kind.duplicate), handler_name);
        }
    }
}

std::expected<void, CompileErrors> extract_handlers(Compiler& compiler, const Namespaces& namespaces,
                                                    const HandlerKind& kind) {
    auto& log = logger();
    auto& target = compiler.*kind.target;
    target.clear();
    if (kind.drops_earlier_errors) compiler.compile_errors.clear();
    log.trace(fmt::runtime(kind.extracting), namespaces.size());
    for (const auto& [path, ns] : namespaces) scan_for_handlers(compiler, kind, path.to_string(), ns);
    log.trace(fmt::runtime(kind.found_count), target.size());
    if (compiler.compile_errors.empty()) return {};
    CompileErrors failure{std::move(compiler.compile_errors), copy_source_texts(compiler.source_files)};
    compiler.compile_errors.clear();
    return std::unexpected(std::move(failure));
}

bool is_valid_utf8(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t start = pos;
        // An invalid sequence decodes as U+FFFD of one byte; a real U+FFFD takes three.
        if (::kiv::val::unicode::next_code_point(text, pos) == U'\uFFFD' && pos - start == 1) return false;
    }
    return true;
}

// The package root below $KIV_HOME, when the variable holds valid UTF-8.
std::optional<std::string> kiv_home_package_prefix() {
    const char* home = std::getenv("KIV_HOME");
    if (home == nullptr) return std::nullopt;
    const std::string_view text(home);
    if (!is_valid_utf8(text)) return std::nullopt;
    return std::string(text) + "/pkg/kiv-std/";
}

}  // namespace

std::expected<void, CompileErrors> extract_event_handlers(Compiler& compiler, const Namespaces& namespaces) {
    return extract_handlers(compiler, namespaces, event_handlers_kind);
}

std::expected<void, CompileErrors> extract_scheduled_functions(Compiler& compiler, const Namespaces& namespaces) {
    return extract_handlers(compiler, namespaces, scheduled_functions_kind);
}

HandlerEntry handler_record(std::string_view trigger, std::string_view namespace_text, std::string_view variable_name,
                            const ast::Var& var) {
    ValMap record;
    record.insert("fn", Val::from_string(std::string(namespace_text) + "/" + std::string(variable_name)));
    record.insert("meta", var.meta ? var.meta->val.clone() : Val::null());
    insert_source_fields(record, var.src);
    return HandlerEntry{std::string(trigger), Val::map(std::move(record))};
}

void insert_source_fields(ValMap& record, const std::optional<ast::Source>& source) {
    const auto file = display_source_path(source ? source->file : std::nullopt);
    record.insert("file", file ? Val::from_string(std::string(*file)) : Val::null());
    record.insert("line", source ? source_number(source->line) : Val::null());
    record.insert("column", source ? source_number(source->column) : Val::null());
    record.insert("position", source ? source_number(source->position) : Val::null());
}

std::optional<std::string> display_source_path(const std::optional<std::string>& path) {
    if (!path) return std::nullopt;
    for (std::string_view marker :
         {"/usr/local/share/kiv/pkg/kiv-std/", "/usr/share/kiv/pkg/kiv-std/", "/kiv/pkg/kiv-std/"}) {
        if (const auto at = path->find(marker); at != std::string::npos) {
            return "kiv-std:" + path->substr(at + marker.size());
        }
    }
    if (const auto prefix = kiv_home_package_prefix(); prefix && path->starts_with(*prefix)) {
        return "kiv-std:" + path->substr(prefix->size());
    }
    return path;
}

std::optional<Val> metadata_member(const Val& metadata, std::string_view key) {
    if (metadata.is_map()) {
        const Val* member = metadata.get(key);
        return member ? std::optional<Val>(member->clone()) : std::nullopt;
    }
    if (!metadata.is_str()) return std::nullopt;
    auto document = json::parse(metadata.as_str());
    if (!document || !document->is_object()) return std::nullopt;
    json::Value* member = document->as_object().find(key);
    if (member == nullptr) return std::nullopt;
    // Outside data: never revives boxed references.
    return Val::from_json_value(std::move(*member));
}

bool file_record(bytecode::TextOrderedMap<Val>& map, const std::string& key, Val record) {
    auto slot = map.try_emplace(key, Val::vec(ValVec{})).first;
    const auto fn_text = record.get("fn")->as_str();
    const auto same_fn = [&](const Val& present) {
        const Val* fn = present.get("fn");
        return fn != nullptr && fn->is_str() && fn->as_str() == fn_text;
    };
    if (std::ranges::any_of(slot->second.as_vec(), same_fn)) return false;
    slot.value().vec_mut().push_back(std::move(record));
    return true;
}

}  // namespace kiv::lang::compiler
