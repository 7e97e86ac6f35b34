#include "kiv/lang/kiv/coll_chars.hpp"

#include <string>
#include <utility>

#include "kiv/val/unicode.hpp"

namespace kiv::lang::kiv::coll_chars {

std::vector<std::string_view> split(std::string_view text) {
    std::vector<std::string_view> characters;
    characters.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t start = pos;
        ::kiv::val::unicode::next_code_point(text, pos);
        characters.push_back(text.substr(start, pos - start));
    }
    return characters;
}

std::size_t count(std::string_view text) {
    std::size_t characters = 0;
    for (std::size_t pos = 0; pos < text.size(); ++characters) ::kiv::val::unicode::next_code_point(text, pos);
    return characters;
}

namespace {

// The byte offset of a character position, or the text's size past the end.
std::size_t offset_of(std::string_view text, std::size_t position, std::size_t from = 0) {
    std::size_t pos = from;
    for (std::size_t skipped = 0; skipped < position && pos < text.size(); ++skipped)
        ::kiv::val::unicode::next_code_point(text, pos);
    return pos;
}

}  // namespace

std::optional<std::string_view> at(std::string_view text, std::size_t index) {
    std::size_t pos = offset_of(text, index);
    if (pos >= text.size()) return std::nullopt;
    const std::size_t start = pos;
    ::kiv::val::unicode::next_code_point(text, pos);
    return text.substr(start, pos - start);
}

std::string_view between(std::string_view text, std::size_t start, std::size_t end) {
    const std::size_t first = offset_of(text, start);
    const std::size_t past = offset_of(text, end - start, first);
    return text.substr(first, past - first);
}

std::string_view last(std::string_view text) {
    // A character starts at the last byte that is not a continuation byte.
    std::size_t start = text.size();
    while (start > 0 && (static_cast<unsigned char>(text[--start]) & 0xC0) == 0x80) {
    }
    return text.substr(start);
}

::kiv::val::ValVec values(std::string_view text) {
    ::kiv::val::ValVec characters;
    characters.reserve(text.size());
    for (const auto character : split(text)) characters.push_back(::kiv::val::Val::str(character));
    return characters;
}

::kiv::val::Val join(const std::vector<std::string_view>& characters) {
    std::string text;
    for (const auto character : characters) text += character;
    return ::kiv::val::Val::from_string(std::move(text));
}

}  // namespace kiv::lang::kiv::coll_chars
