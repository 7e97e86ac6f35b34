#include "kiv/lang/bytecode/source_map.hpp"

#include "kiv/lang/bytecode/lambda_info.hpp"

namespace kiv::lang::bytecode {

CodeUnit CodeUnit::lambda(const LambdaInfo& lambda) { return {Kind::Lambda, lambda.code_key()}; }

void SourceMap::record(CodeUnit unit, std::uint64_t index, SourceLocation location) {
    instruction_locations[unit].insert_or_assign(index, std::move(location));
}

void SourceMap::store_unit(CodeUnit unit, InstructionLocations locations) {
    instruction_locations.insert_or_assign(unit, std::move(locations));
}

const SourceLocation* SourceMap::location_of(CodeUnit unit, std::uint64_t index) const {
    auto found_unit = instruction_locations.find(unit);
    if (found_unit == instruction_locations.end()) return nullptr;
    auto found = found_unit->second.find(index);
    return found == found_unit->second.end() ? nullptr : &found->second;
}

std::size_t UnitCode::append(Instruction instruction, const std::optional<SourceLocation>& location) {
    const std::size_t index = instructions.size();
    if (location) locations.insert_or_assign(index, *location);
    instructions.push_back(std::move(instruction));
    return index;
}

}  // namespace kiv::lang::bytecode
