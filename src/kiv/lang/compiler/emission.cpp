// Appending instructions with their source locations, adding constants,
// and the source files a compilation knows.

#include <filesystem>

#include "kiv/lang/compiler/compiler.hpp"
#include "kiv/lang/compiler/log.hpp"

namespace kiv::lang::compiler {

bool is_valid_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        std::uint32_t code = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        if ((lead & 0xE0) == 0xC0) {
            extra = 1;
            code = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            code = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3;
            code = lead & 0x07;
        } else {
            return false;
        }
        if (i + extra >= text.size()) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        static constexpr std::uint32_t smallest[] = {0, 0x80, 0x800, 0x10000};
        if (code < smallest[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

std::string module_name_of(std::string_view path) {
    while (path.ends_with(".kiv")) path.remove_suffix(4);
    std::string name = "::";
    for (char c : path) {
        if (c == '/' || c == '\\') {
            name += "::";
        } else {
            name += c;
        }
    }
    return name;
}

void Compiler::emit_instruction(bytecode::Instruction instruction) {
    auto& log = logger();
    if (log.should_log(spdlog::level::trace)) log.trace("Emitting instruction: {}", instruction.to_string());
    const std::size_t index = program.entry_point.size();
    if (!current_location) {
        log.trace("No source location set for instruction {}", index);
    } else {
        log.trace("Adding source location for instruction {}: {}:{}:{}", index,
                  current_location->file.value_or("<unknown>"), current_location->line, current_location->column);
        if (pending_locations_ != nullptr) pending_locations_->insert_or_assign(index, *current_location);
        else program.source_map.record(current_unit_, index, *current_location);
    }
    program.entry_point.push_back(std::move(instruction));
}

std::uint32_t Compiler::find_constant(bytecode::Constant constant) { return program.add_constant(std::move(constant)); }

std::uint32_t Compiler::text_constant(std::string_view text) {
    return find_constant(bytecode::Constant::val(::kiv::val::Val::str(text)));
}

void Compiler::set_current_file(std::string path, std::string source) {
    current_file = path;
    map_namespace_to_file(std::move(path), std::move(source));
}

void Compiler::map_namespace_to_file(std::string path, std::string source) {
    source_files.insert_or_assign(path, source);
    if (!is_valid_utf8(path)) return;
    program.source_map.file_contents.insert_or_assign(path, std::move(source));
    std::string module = module_name_of(path);
    logger().trace("Compiler: Mapping namespace '{}' to file '{}'", module, path);
    namespace_files.insert_or_assign(std::move(module), std::move(path));
}

void Compiler::set_current_location(std::uint64_t line, std::uint64_t column, std::uint64_t position,
                                    std::uint64_t length) {
    std::optional<std::string> file;
    if (current_file && is_valid_utf8(*current_file)) file = *current_file;
    current_location = bytecode::SourceLocation{std::move(file), line, column, position, length};
}

std::optional<std::string> Compiler::current_file_source() const {
    if (!current_file || source_files.empty()) return std::nullopt;
    // Paths compare component by component: "a//b.kiv" names "a/b.kiv".
    const std::filesystem::path wanted(*current_file);
    for (const auto& [path, text] : source_files) {
        if (std::filesystem::path(path) == wanted) return text;
    }
    return std::nullopt;
}

}  // namespace kiv::lang::compiler
