#include "kiv/lang/bytecode/source_location.hpp"

#include "kiv/val/boxed.hpp"

namespace kiv::lang::bytecode {

void fmt_debug(std::string& out, const SourceLocation& location) {
    out += "SourceLocation { file: ";
    ::kiv::val::write_debug_optional(out, location.file);
    out += ", line: " + std::to_string(location.line);
    out += ", column: " + std::to_string(location.column);
    out += ", position: " + std::to_string(location.position);
    out += ", length: " + std::to_string(location.length);
    out += " }";
}

}  // namespace kiv::lang::bytecode
