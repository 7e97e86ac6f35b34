#pragma once

// A compiled pattern of ::kiv::regex and the searches the natives make with
// it. Patterns are compiled once per distinct text and kept in a small
// bounded cache shared by all threads; a compiled pattern is immutable, so
// any number of threads may search with it at once.

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace re2 {
class RE2;
}

namespace kiv::lang::kiv::regex {

// A byte range of the searched text.
struct Span {
    std::size_t start = 0;
    std::size_t end = 0;
};

// Element 0 is the whole match, then one per group in number order; a group
// that took no part in the match is empty.
using Match = std::vector<std::optional<Span>>;

enum class Groups { WholeMatchOnly, All };

class Pattern {
public:
    explicit Pattern(std::unique_ptr<re2::RE2> engine);
    Pattern(const Pattern&) = delete;
    Pattern& operator=(const Pattern&) = delete;
    ~Pattern();

    // The pattern compiled, or the description of why it does not compile.
    static std::expected<std::shared_ptr<const Pattern>, std::string> compile(std::string_view pattern);

    // Capture groups, group 0 not counted.
    int group_count() const;
    // The number of the group with that name.
    std::optional<int> group_number(std::string_view name) const;

    // The first match; an empty one inside a multi-byte character is skipped.
    std::optional<Match> first_match(std::string_view text, Groups groups) const;

    // Matches left to right, none overlapping. An empty match right where
    // the previous one ended, or inside a multi-byte character, is skipped.
    std::vector<Match> successive_matches(std::string_view text, Groups groups) const;

private:
    std::optional<Match> search(std::string_view text, std::size_t from, Groups groups) const;
    // The first match from `from` on that may be reported: an empty one
    // neither at `previous_end` nor inside a multi-byte character.
    std::optional<Match> next_match(std::string_view text, std::size_t from, std::optional<std::size_t> previous_end,
                                    Groups groups) const;

    std::unique_ptr<re2::RE2> engine_;
};

}  // namespace kiv::lang::kiv::regex
