#include "kiv/lang/kiv/str_text.hpp"

#include <unicode/ucasemap.h>

#include <algorithm>
#include <climits>
#include <cstdint>

#include "kiv/val/unicode.hpp"

namespace kiv::lang::kiv::str {
namespace {

bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// Where the character after the one starting at `pos` starts.
std::size_t next_boundary(std::string_view text, std::size_t pos) {
    ++pos;
    while (pos < text.size() && is_continuation(text[pos])) ++pos;
    return pos;
}

// The largest character boundary at or before `pos`.
std::size_t boundary_at_or_before(std::string_view text, std::size_t pos) {
    while (pos > 0 && pos < text.size() && is_continuation(text[pos])) --pos;
    return pos;
}

std::size_t character_count(std::string_view text) {
    return static_cast<std::size_t>(std::ranges::count_if(text, [](char byte) { return !is_continuation(byte); }));
}

std::size_t occurrence_count(std::string_view text, std::string_view part) {
    std::size_t count = 0;
    for (std::size_t found = text.find(part); found != std::string_view::npos;
         found = text.find(part, found + part.size()))
        ++count;
    return count;
}

// Saturates instead of wrapping, so an absurd size stays absurd.
std::size_t saturating_product(std::size_t left, std::size_t right) {
    std::size_t product = 0;
    return __builtin_mul_overflow(left, right, &product) ? SIZE_MAX : product;
}

std::size_t saturating_sum(std::size_t left, std::size_t right) {
    std::size_t sum = 0;
    return __builtin_add_overflow(left, right, &sum) ? SIZE_MAX : sum;
}

bool is_ascii(std::string_view text) {
    return std::ranges::all_of(text, [](char byte) { return static_cast<unsigned char>(byte) < 0x80; });
}

std::string map_ascii_case(std::string_view text, Case target) {
    std::string mapped(text);
    for (char& c : mapped) {
        if (target == Case::Upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (target == Case::Lower && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return mapped;
}

// The root locale's mapping; a const case map may be shared by threads.
const UCaseMap* root_case_map() {
    static const UCaseMap* const map = [] {
        UErrorCode status = U_ZERO_ERROR;
        return ucasemap_open("", 0, &status);
    }();
    return map;
}

// Runs the mapper once with room for the text's size, and again with the
// exact room it asks for when the mapped text is longer.
std::expected<std::string, std::string> map_unicode_case(std::string_view text, Case target) {
    const auto* map = root_case_map();
    if (map == nullptr) return std::unexpected("case mapping is unavailable");
    const auto mapper = target == Case::Upper ? ucasemap_utf8ToUpper : ucasemap_utf8ToLower;
    const auto source_length = static_cast<std::int32_t>(text.size());
    std::string mapped(text.size(), '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        const std::int32_t length =
            mapper(map, mapped.data(), static_cast<std::int32_t>(mapped.size()), text.data(), source_length, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            mapped.resize(static_cast<std::size_t>(length));
            continue;
        }
        if (U_FAILURE(status)) return std::unexpected(std::string("case mapping failed: ") + u_errorName(status));
        mapped.resize(static_cast<std::size_t>(length));
        return mapped;
    }
    return std::unexpected("case mapping failed");
}

}  // namespace

bool is_white_space(char32_t c) {
    if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
    if (c < 0x85) return false;
    if (c >= 0x2000 && c <= 0x200A) return true;
    switch (c) {
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000: return true;
        default: return false;
    }
}

std::string_view trim_start(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t next = pos;
        if (!is_white_space(::kiv::val::unicode::next_code_point(text, next))) break;
        pos = next;
    }
    return text.substr(pos);
}

std::string_view trim_end(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0) {
        std::size_t start = end - 1;
        while (start > 0 && is_continuation(text[start])) --start;
        std::size_t after = start;
        const char32_t c = ::kiv::val::unicode::next_code_point(text, after);
        if (after != end || !is_white_space(c)) break;
        end = start;
    }
    return text.substr(0, end);
}

std::vector<std::string_view> split(std::string_view text, std::string_view separator) {
    std::vector<std::string_view> pieces;
    if (separator.empty()) {
        pieces.reserve(text.size() + 2);
        pieces.push_back(text.substr(0, 0));
        for (std::size_t pos = 0, next = 0; pos < text.size(); pos = next) {
            next = next_boundary(text, pos);
            pieces.push_back(text.substr(pos, next - pos));
        }
        pieces.push_back(text.substr(text.size()));
        return pieces;
    }
    std::size_t start = 0;
    for (std::size_t found = text.find(separator); found != std::string_view::npos;
         found = text.find(separator, start)) {
        pieces.push_back(text.substr(start, found - start));
        start = found + separator.size();
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

std::size_t replaced_size(std::string_view text, std::string_view from, std::string_view to) {
    if (from.empty()) return saturating_sum(text.size(), saturating_product(character_count(text) + 1, to.size()));
    const std::size_t count = occurrence_count(text, from);
    return saturating_sum(text.size() - count * from.size(), saturating_product(count, to.size()));
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    std::string replaced;
    replaced.reserve(replaced_size(text, from, to));
    if (from.empty()) {
        for (std::size_t pos = 0, next = 0; pos < text.size(); pos = next) {
            next = next_boundary(text, pos);
            replaced += to;
            replaced += text.substr(pos, next - pos);
        }
        replaced += to;
        return replaced;
    }
    std::size_t start = 0;
    for (std::size_t found = text.find(from); found != std::string_view::npos; found = text.find(from, start)) {
        replaced += text.substr(start, found - start);
        replaced += to;
        start = found + from.size();
    }
    replaced += text.substr(start);
    return replaced;
}

std::expected<std::string, std::string> map_case(std::string_view text, Case target) {
    if (is_ascii(text)) return map_ascii_case(text, target);
    if (text.size() > INT32_MAX / 3) return std::unexpected("text too long for case mapping");
    return map_unicode_case(text, target);
}

std::string pad(std::string_view text, std::size_t length, std::string_view filler, PadSide side) {
    const std::size_t missing = length - text.size();
    const std::size_t whole = missing - missing % filler.size();
    std::string padded;
    padded.reserve(length);
    if (side == PadSide::End) padded += text;
    const std::size_t padding_start = padded.size();
    // Whole copies, doubling the padding written so far.
    if (whole > 0) padded += filler;
    for (std::size_t written = filler.size(); written < whole; written = padded.size() - padding_start)
        padded.append(padded, padding_start, std::min(written, whole - written));
    padded += filler.substr(0, boundary_at_or_before(filler, missing - whole));
    if (side == PadSide::Start) padded += text;
    return padded;
}

}  // namespace kiv::lang::kiv::str
