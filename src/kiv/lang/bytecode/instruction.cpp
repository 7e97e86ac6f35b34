#include "kiv/lang/bytecode/instruction.hpp"

#include "kiv/lang/bytecode/exact_val.hpp"
#include "kiv/val/hasher.hpp"

namespace kiv::lang::bytecode {

namespace {

template <class Record>
constexpr InstructionInfo info_of(std::string_view name) {
    const bool writes_dest = Record::operand_count > 0 && Record::operands[0].name == "dest" &&
                             Record::operands[0].type == OperandType::Reg;
    return InstructionInfo{name, Record::operands, writes_dest};
}

#define KIV_BYTECODE_INFO_ENTRY(Name, ...) info_of<op::Name>(#Name),
constexpr std::array<InstructionInfo, kInstructionKindCount> kInfos{{KIV_INSTRUCTION_SET(KIV_BYTECODE_INFO_ENTRY)}};
#undef KIV_BYTECODE_INFO_ENTRY

// --- text form ---------------------------------------------------------------

void write_operand(std::string& out, std::uint8_t value) { out += std::to_string(value); }
void write_operand(std::string& out, std::uint16_t value) { out += std::to_string(value); }
void write_operand(std::string& out, std::uint32_t value) { out += std::to_string(value); }
void write_operand(std::string& out, std::int32_t value) { out += std::to_string(value); }
void write_operand(std::string& out, std::uint64_t value) { out += std::to_string(value); }
void write_operand(std::string& out, FlowKind value) { out += flow_kind_name(value); }
void write_operand(std::string& out, ScopeKind value) { out += scope_kind_name(value); }
void write_operand(std::string& out, ast::ResultModifier value) { out += ast::result_modifier_name(value); }

template <class T>
void write_operand(std::string& out, const OwnedOptional<T>& value) {
    if (!value) {
        out += "None";
        return;
    }
    out += "Some(";
    fmt_debug(out, *value);
    out += ")";
}

// --- hashing -----------------------------------------------------------------

template <class T>
    requires std::is_integral_v<T>
void feed_operand(::kiv::val::Hasher& hasher, T value) {
    hasher.write_u64(static_cast<std::uint64_t>(value));
}

template <class E>
    requires std::is_enum_v<E>
void feed_operand(::kiv::val::Hasher& hasher, E value) {
    hasher.write_u8(static_cast<std::uint8_t>(value));
}

void feed_text(::kiv::val::Hasher& hasher, const std::optional<std::string>& text) {
    hasher.write_u8(text ? 1 : 0);
    if (text) hasher.write_str(*text);
}

void feed_location(::kiv::val::Hasher& hasher, const SourceLocation& location) {
    feed_text(hasher, location.file);
    for (std::uint64_t n : {location.line, location.column, location.position, location.length}) hasher.write_u64(n);
}

void feed_record(::kiv::val::Hasher& hasher, const SourceLocation& location) { feed_location(hasher, location); }

void feed_record(::kiv::val::Hasher& hasher, const VariableMetadata& metadata) {
    hasher.write_str(metadata.name);
    hasher.write_str(metadata.namespace_);
    feed_text(hasher, metadata.static_scope);
    hasher.write_u8(metadata.meta ? 1 : 0);
    if (metadata.meta) exact_hash(*metadata.meta, hasher);
    hasher.write_u8(metadata.source ? 1 : 0);
    if (metadata.source) feed_location(hasher, *metadata.source);
}

template <class T>
void feed_operand(::kiv::val::Hasher& hasher, const OwnedOptional<T>& value) {
    hasher.write_u8(value ? 1 : 0);
    if (value) feed_record(hasher, *value);
}

}  // namespace

const InstructionInfo& instruction_info(InstructionKind kind) { return kInfos[static_cast<std::size_t>(kind)]; }

std::string_view instruction_kind_name(InstructionKind kind) { return instruction_info(kind).name; }

void Instruction::fmt_debug(std::string& out) const {
    out += name();
    if (info().operands.empty()) return;
    bool first = true;
    for_each_operand([&](const OperandInfo& operand, const auto& value) {
        out += first ? " { " : ", ";
        first = false;
        out += operand.name;
        out += ": ";
        write_operand(out, value);
    });
    out += " }";
}

std::string Instruction::to_string() const {
    std::string out;
    fmt_debug(out);
    return out;
}

void Instruction::hash(::kiv::val::Hasher& hasher) const {
    hasher.write_u8(static_cast<std::uint8_t>(kind()));
    for_each_operand([&](const OperandInfo&, const auto& value) { feed_operand(hasher, value); });
}

std::weak_ordering operator<=>(const Instruction& a, const Instruction& b) {
    if (a.op_.index() != b.op_.index()) return a.op_.index() <=> b.op_.index();
    return std::visit(
        [&](const auto& left) -> std::weak_ordering {
            using Record = std::decay_t<decltype(left)>;
            return left <=> std::get<Record>(b.op_);
        },
        a.op_);
}

Instruction::Instruction(const Instruction& other) = default;
Instruction::Instruction(Instruction&& other) noexcept = default;
Instruction& Instruction::operator=(const Instruction& other) = default;
Instruction& Instruction::operator=(Instruction&& other) noexcept = default;
Instruction::~Instruction() = default;

}  // namespace kiv::lang::bytecode
