#pragma once
// Where each instruction came from, kept per code unit: the entry code,
// each function and each lambda number their instructions from 0, so one
// flat map by index would let a function's locations overwrite the entry
// code's. Plus the source text of every file, for quoting.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "kiv/lang/bytecode/instruction.hpp"
#include "kiv/lang/bytecode/source_location.hpp"
#include "kiv/lang/bytecode/text_map.hpp"

namespace kiv::lang::bytecode {

class LambdaInfo;

// One instruction list of a program.
struct CodeUnit {
    enum class Kind : std::uint8_t { Entry, Function, Lambda };
    Kind kind = Kind::Entry;
    // Function: the function id. Lambda: the lambda's code_key(), since a
    // lambda lives in a constant and has no id of its own.
    std::uint64_t id = 0;

    static CodeUnit entry() { return {}; }
    static CodeUnit function(std::uint32_t function_id) { return {Kind::Function, function_id}; }
    static CodeUnit lambda(const LambdaInfo& lambda);

    friend bool operator==(const CodeUnit&, const CodeUnit&) = default;
};

struct CodeUnitHash {
    std::size_t operator()(const CodeUnit& unit) const noexcept {
        return std::hash<std::uint64_t>{}(unit.id * 4 + static_cast<std::uint64_t>(unit.kind));
    }
};

// Instruction index within its unit to its location.
using InstructionLocations = std::unordered_map<std::uint64_t, SourceLocation>;

struct SourceMap {
    std::unordered_map<CodeUnit, InstructionLocations, CodeUnitHash> instruction_locations;
    // File path text to its source text.
    TextHashMap<std::string> file_contents;

    // Records one location, replacing an earlier one for the same index.
    void record(CodeUnit unit, std::uint64_t index, SourceLocation location);
    // Stores the locations of a unit compiled apart, replacing what the unit had.
    void store_unit(CodeUnit unit, InstructionLocations locations);
    const SourceLocation* location_of(CodeUnit unit, std::uint64_t index) const;
};

// The code of the unit being compiled and the location of each of its
// instructions, swapped as one when the compiler enters a nested unit.
struct UnitCode {
    std::vector<Instruction> instructions;
    InstructionLocations locations;

    // Appends the instruction, recording the location when one is set;
    // returns the instruction's index.
    std::size_t append(Instruction instruction, const std::optional<SourceLocation>& location);
};

}  // namespace kiv::lang::bytecode
