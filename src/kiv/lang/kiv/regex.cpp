#include "kiv/lang/kiv/regex.hpp"

#include <memory>
#include <string>
#include <string_view>

#include "kiv/lang/kiv/arity.hpp"
#include "kiv/lang/kiv/regex_pattern.hpp"
#include "kiv/lang/kiv/regex_replacement.hpp"
#include "kiv/val/val.hpp"

namespace kiv::lang::kiv::regex {
namespace {

using ::kiv::val::Val;
using ::kiv::val::ValVec;

// The checked arguments of a call; the replacement is empty but for the
// two replace natives.
struct Call {
    std::string_view text;
    std::shared_ptr<const Pattern> pattern;
    std::string_view replacement;
};

using Operation = Val (*)(const Call&);

struct Native {
    std::string_view name;
    std::string_view short_name;  // in the kind errors
    bool takes_replacement;
    Operation operation;
};

std::string_view piece(std::string_view text, const Span& span) {
    return text.substr(span.start, span.end - span.start);
}

Val match_record(std::string_view text, const Match& match) {
    const Span& whole = *match.front();
    return Val::map({{Val::str("match"), Val::str(piece(text, whole))},
                     {Val::str("start"), Val::integer(static_cast<std::int64_t>(whole.start))},
                     {Val::str("end"), Val::integer(static_cast<std::int64_t>(whole.end))}});
}

Val capture_record(std::string_view text, const Match& match) {
    ValVec groups;
    groups.reserve(match.size() - 1);
    for (std::size_t group = 1; group < match.size(); ++group)
        groups.push_back(match[group] ? Val::str(piece(text, *match[group])) : Val::null());
    return Val::map({{Val::str("match"), Val::str(piece(text, *match.front()))},
                     {Val::str("groups"), Val::vec(std::move(groups))}});
}

template <Val (*Record)(std::string_view, const Match&), Groups Needed>
Val first_record(const Call& call) {
    const auto match = call.pattern->first_match(call.text, Needed);
    return match ? Record(call.text, *match) : Val::null();
}

template <Val (*Record)(std::string_view, const Match&), Groups Needed>
Val all_records(const Call& call) {
    ValVec records;
    for (const auto& match : call.pattern->successive_matches(call.text, Needed))
        records.push_back(Record(call.text, match));
    return Val::vec(std::move(records));
}

Val is_match(const Call& call) {
    return Val::boolean(call.pattern->first_match(call.text, Groups::WholeMatchOnly).has_value());
}

Val first_text(const Call& call) {
    const auto match = call.pattern->first_match(call.text, Groups::WholeMatchOnly);
    return match ? Val::str(piece(call.text, *match->front())) : Val::null();
}

// The text with the given matches replaced, the text between them kept.
Val replaced(const Call& call, const std::vector<Match>& matches) {
    std::string out;
    std::size_t copied = 0;
    for (const auto& match : matches) {
        const Span& whole = *match.front();
        out += call.text.substr(copied, whole.start - copied);
        append_expansion(out, call.replacement, *call.pattern, match, call.text);
        copied = whole.end;
    }
    out += call.text.substr(copied);
    return Val::from_string(std::move(out));
}

Groups groups_for(const Call& call) {
    return refers_to_groups(call.replacement) ? Groups::All : Groups::WholeMatchOnly;
}

Val replace_first(const Call& call) {
    std::vector<Match> matches;
    if (auto match = call.pattern->first_match(call.text, groups_for(call))) matches.push_back(std::move(*match));
    return replaced(call, matches);
}

Val replace_all(const Call& call) {
    return replaced(call, call.pattern->successive_matches(call.text, groups_for(call)));
}

Val split(const Call& call) {
    ValVec pieces;
    std::size_t previous_end = 0;
    for (const auto& match : call.pattern->successive_matches(call.text, Groups::WholeMatchOnly)) {
        const Span& whole = *match.front();
        pieces.push_back(Val::str(call.text.substr(previous_end, whole.start - previous_end)));
        previous_end = whole.end;
    }
    pieces.push_back(Val::str(call.text.substr(previous_end)));
    return Val::vec(std::move(pieces));
}

constexpr Native pattern_natives[] = {
    {"::kiv::regex/is-match", "is-match", false, is_match},
    {"::kiv::regex/match", "match", false, first_text},
    {"::kiv::regex/find", "find", false, first_record<match_record, Groups::WholeMatchOnly>},
    {"::kiv::regex/find-all", "find-all", false, all_records<match_record, Groups::WholeMatchOnly>},
    {"::kiv::regex/capture", "capture", false, first_record<capture_record, Groups::All>},
    {"::kiv::regex/capture-all", "capture-all", false, all_records<capture_record, Groups::All>},
    {"::kiv::regex/replace", "replace", true, replace_first},
    {"::kiv::regex/replace-all", "replace-all", true, replace_all},
    {"::kiv::regex/split", "split", false, split},
};

std::unexpected<std::string> must_be_string(const Native& native, std::string_view argument) {
    return std::unexpected(std::string(native.short_name) + " " + std::string(argument) + " must be a string");
}

// The arguments checked in order, then the pattern compiled.
std::expected<Call, std::string> checked_call(const Native& native, KivlibArgs args) {
    const std::size_t expected = native.takes_replacement ? 3 : 2;
    if (args.size() != expected) return std::unexpected(arity_message(native.name, expected, args.size()));
    if (!args[0].is_str()) return must_be_string(native, "value");
    if (!args[1].is_str()) return must_be_string(native, "pattern");
    if (native.takes_replacement && !args[2].is_str()) return must_be_string(native, "replacement");
    auto pattern = Pattern::compile(args[1].as_str());
    if (!pattern) return std::unexpected("Invalid regex pattern: " + pattern.error());
    return Call{args[0].as_str(), std::move(*pattern), native.takes_replacement ? args[2].as_str() : ""};
}

KivlibFunction::Body pattern_body(const Native& native) {
    return KivlibFunction::Regular{[&native](KivlibArgs args) -> KivlibResult {
        const auto call = checked_call(native, args);
        if (!call) return std::unexpected(call.error());
        return native.operation(*call);
    }};
}

bool is_meta_character(char c) { return std::string_view("\\.+*?()|[]{}^$#&-~").find(c) != std::string_view::npos; }

KivlibResult escape(KivlibArgs args) {
    if (args.size() != 1) return std::unexpected(arity_message("::kiv::regex/escape", 1, args.size()));
    if (!args[0].is_str()) return std::unexpected("escape requires a string input");
    std::string out;
    for (const char c : args[0].as_str()) {
        if (is_meta_character(c)) out += '\\';
        out += c;
    }
    return Val::from_string(std::move(out));
}

}  // namespace

std::vector<NativeImplementation> natives() {
    std::vector<NativeImplementation> implementations;
    for (const auto& native : pattern_natives) implementations.push_back({native.name, pattern_body(native)});
    implementations.push_back({"::kiv::regex/escape", KivlibFunction::Regular{escape}});
    return implementations;
}

}  // namespace kiv::lang::kiv::regex
