// Where diagnostics point: a node's own location, or a search of the source
// texts when the node has none.

#include "kiv/lang/type_checker/type_checker.hpp"

namespace kiv::lang::type_checker {
namespace {

bool starts_character(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }

std::uint64_t character_count(std::string_view text) {
    std::uint64_t count = 0;
    for (const char byte : text) count += starts_character(byte) ? 1 : 0;
    return count;
}

// The location of the bytes [offset, offset + length) of a file's text, in
// characters.
ast::Source location_in(const std::string& file, std::string_view text, std::size_t offset, std::size_t length) {
    const std::string_view before = text.substr(0, offset);
    const auto last_break = before.rfind('\n');
    const std::string_view line_start = last_break == std::string_view::npos ? before : before.substr(last_break + 1);
    std::uint64_t line = 1;
    for (const char byte : before) line += byte == '\n' ? 1 : 0;
    return ast::Source{file, line, 1 + character_count(line_start), character_count(before),
                       character_count(text.substr(offset, length))};
}

bool is_package_file(const std::string& key) { return key.find("/pkg/") != std::string::npos; }

}  // namespace

std::optional<ast::Source> TypeChecker::locate_text(std::string_view text) const {
    for (const auto& [file, source] : source_texts_) {
        if (const auto at = source.find(text); at != std::string::npos) return location_in(file, source, at, text.size());
    }
    if (!current_file_) return std::nullopt;
    return ast::Source{current_file_, 1, 1, 0, character_count(text)};
}

std::optional<ast::Source> TypeChecker::location_of(const std::optional<ast::Source>& source) const {
    if (!source) return std::nullopt;
    ast::Source location = *source;
    if (!location.file) location.file = current_file_;
    return location;
}

std::optional<ast::Source> TypeChecker::locate_function_name(std::string_view name) const {
    const std::string patterns[] = {std::string(name) + " ", std::string(name) + "("};
    // The program's own files before the packages it uses.
    for (const bool packages : {false, true}) {
        for (const auto& [file, source] : source_texts_) {
            if (is_package_file(file) != packages) continue;
            for (const std::string& pattern : patterns) {
                if (const auto at = source.find(pattern); at != std::string::npos)
                    return location_in(file, source, at, name.size());
            }
        }
    }
    if (!current_file_) return std::nullopt;
    return ast::Source{current_file_, 1, 1, 0, character_count(name)};
}

}  // namespace kiv::lang::type_checker
