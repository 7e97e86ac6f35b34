#include "kiv/lang/kiv/regex_pattern.hpp"

#include <re2/re2.h>

#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "kiv/lang/kiv/regex_syntax.hpp"

namespace kiv::lang::kiv::regex {
namespace {

using Compiled = std::expected<std::shared_ptr<const Pattern>, std::string>;

// RE2 gives two thirds of its budget to the compiled program: 10 MiB.
constexpr std::int64_t engine_memory_budget = std::int64_t{15} << 20;
constexpr std::size_t cache_capacity = 256;

Compiled compile_uncached(std::string_view pattern) {
    auto engine_text = to_engine_syntax(pattern);
    if (!engine_text) return std::unexpected(engine_text.error());
    RE2::Options options;
    options.set_log_errors(false);
    options.set_max_mem(engine_memory_budget);
    auto engine = std::make_unique<RE2>(*engine_text, options);
    if (!engine->ok()) return std::unexpected(engine->error());
    return std::make_shared<const Pattern>(std::move(engine));
}

// Bounded by emptying it when full: simple, and a program rarely uses more
// distinct patterns than fit.
class PatternCache {
public:
    Compiled get(std::string_view pattern) {
        const std::string key(pattern);
        {
            const std::scoped_lock lock(mutex_);
            if (const auto found = entries_.find(key); found != entries_.end()) return found->second;
        }
        Compiled compiled = compile_uncached(pattern);
        const std::scoped_lock lock(mutex_);
        if (entries_.size() >= cache_capacity) entries_.clear();
        entries_.insert_or_assign(key, compiled);
        return compiled;
    }

private:
    std::mutex mutex_;
    std::unordered_map<std::string, Compiled> entries_;
};

bool starts_character(std::string_view text, std::size_t offset) {
    return offset == 0 || offset >= text.size() || (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80;
}

std::size_t next_character(std::string_view text, std::size_t offset) {
    ++offset;
    while (offset < text.size() && !starts_character(text, offset)) ++offset;
    return offset;
}

}  // namespace

Pattern::Pattern(std::unique_ptr<RE2> engine) : engine_(std::move(engine)) {}
Pattern::~Pattern() = default;

Compiled Pattern::compile(std::string_view pattern) {
    static PatternCache cache;
    return cache.get(pattern);
}

int Pattern::group_count() const { return engine_->NumberOfCapturingGroups(); }

std::optional<int> Pattern::group_number(std::string_view name) const {
    const auto& names = engine_->NamedCapturingGroups();
    const auto found = names.find(std::string(name));
    if (found == names.end()) return std::nullopt;
    return found->second;
}

std::optional<Match> Pattern::search(std::string_view text, std::size_t from, Groups groups) const {
    const int slots = groups == Groups::All ? group_count() + 1 : 1;
    std::vector<re2::StringPiece> pieces(static_cast<std::size_t>(slots));
    if (!engine_->Match(re2::StringPiece(text.data(), text.size()), from, text.size(), RE2::UNANCHORED, pieces.data(),
                        slots))
        return std::nullopt;
    Match match;
    match.reserve(pieces.size());
    for (const auto& piece : pieces) {
        if (piece.data() == nullptr) {
            match.emplace_back();
            continue;
        }
        const auto start = static_cast<std::size_t>(piece.data() - text.data());
        match.push_back(Span{start, start + piece.size()});
    }
    return match;
}

std::optional<Match> Pattern::next_match(std::string_view text, std::size_t from,
                                         std::optional<std::size_t> previous_end, Groups groups) const {
    while (from <= text.size()) {
        auto match = search(text, from, groups);
        if (!match) return std::nullopt;
        const Span whole = *match->front();
        const bool reportable =
            whole.start != whole.end || (whole.start != previous_end && starts_character(text, whole.start));
        if (reportable) return match;
        from = next_character(text, whole.start);
    }
    return std::nullopt;
}

std::optional<Match> Pattern::first_match(std::string_view text, Groups groups) const {
    return next_match(text, 0, std::nullopt, groups);
}

std::vector<Match> Pattern::successive_matches(std::string_view text, Groups groups) const {
    std::vector<Match> matches;
    std::optional<std::size_t> previous_end;
    while (auto match = next_match(text, previous_end.value_or(0), previous_end, groups)) {
        previous_end = match->front()->end;
        matches.push_back(std::move(*match));
    }
    return matches;
}

}  // namespace kiv::lang::kiv::regex
