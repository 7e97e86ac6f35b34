// Building lists from runs of registers and changing the list or map held
// by a register.

#include "kiv/lang/vm/register_edit.hpp"
#include "kiv/lang/vm/vm_internal.hpp"
#include "kiv/val/val_map.hpp"

namespace kiv::lang::vm {

namespace op = bytecode::op;

namespace {

bool is_spread(std::uint64_t spread_mask, std::uint32_t element) { return ((spread_mask >> (element % 64)) & 1U) != 0; }

VmStatus check_length(std::size_t length) {
    if (length <= kMaxListLength) return {};
    return fail(fmt::format("MakeVecWithSpread: the list would be longer than {} elements", kMaxListLength));
}

// Appends one element: a spread list gives its elements, a spread Null
// nothing.
VmStatus append_element(val::ValVec& items, Val value, bool spread, std::uint32_t element) {
    if (spread && value.is_null()) return {};
    if (spread && value.is_vec()) {
        const val::ValVec& spliced = value.as_vec();
        if (auto checked = check_length(items.size() + spliced.size()); !checked) return checked;
        items.insert(items.end(), spliced.begin(), spliced.end());
        return {};
    }
    if (spread)
        logger().warn("VM: MakeVecWithSpread expected Vec for spread element {}, got {}", element, debug(value));
    if (auto checked = check_length(items.size() + 1); !checked) return checked;
    items.push_back(std::move(value));
    return {};
}

VmStatus set_list_element(Val& list, const Val& index, Val value) {
    if (!index.is_int()) return fail("Vector index must be an integer, got: " + debug(index));
    const std::int64_t position = index.as_int();
    const std::size_t length = list.as_vec().size();
    if (position < 0 || static_cast<std::uint64_t>(position) >= length)
        return fail(fmt::format("Vector index {} out of bounds (length: {})", position, length));
    list.vec_mut()[static_cast<std::size_t>(position)] = std::move(value);
    return {};
}

VmStatus set_element(Val& collection, const Val& index, Val value) {
    if (collection.is_map()) {
        collection.map_mut().insert(index, std::move(value));
        return {};
    }
    if (collection.is_vec()) return set_list_element(collection, index, std::move(value));
    return fail("SetElement can only be used on maps or vectors, got: " + debug(collection));
}

}  // namespace

VmStatus VM::exec(const op::MakeVec& instruction) {
    auto items = read_register_window(*this, instruction.elements_start, instruction.count);
    if (!items) return std::unexpected(std::move(items.error()));
    if (auto set = set_register(instruction.dest, Val::vec(std::move(*items))); !set) return set;
    ++pc;
    return {};
}

VmStatus VM::exec(const op::MakeVecWithSpread& instruction) {
    val::ValVec items;
    items.reserve(instruction.count);
    for (std::uint32_t k = 0; k < instruction.count; ++k) {
        auto value = read_register(instruction.elements_start + k);
        if (!value) return std::unexpected(std::move(value.error()));
        if (auto appended = append_element(items, std::move(*value), is_spread(instruction.spread_mask, k), k);
            !appended)
            return appended;
    }
    if (auto set = set_register(instruction.dest, Val::vec(std::move(items))); !set) return set;
    ++pc;
    return {};
}

VmStatus VM::exec(const op::VecPush& instruction) {
    auto value = read_register(instruction.value);
    if (!value) return std::unexpected(std::move(value.error()));
    auto list = read_register(instruction.vec);
    if (!list) return std::unexpected(std::move(list.error()));
    if (!list->is_vec()) return fail("VecPush: expected Vec, got " + debug(*list));
    *list = Val();  // drop this copy so an unshared list is appended to in place
    auto edited = edit_register(*this, instruction.vec, [&](Val& target) -> VmStatus {
        target.vec_mut().push_back(std::move(*value));
        return {};
    });
    if (!edited) return edited;
    ++pc;
    return {};
}

VmStatus VM::exec(const op::SetElement& instruction) {
    if (instruction.collection >= registers.size())
        return std::unexpected(VMError(InvalidRegister{instruction.collection}));
    auto index = read_register(instruction.index);
    if (!index) return std::unexpected(std::move(index.error()));
    auto value = read_register(instruction.value);
    if (!value) return std::unexpected(std::move(value.error()));
    auto edited = edit_register(*this, instruction.collection,
                                [&](Val& collection) { return set_element(collection, *index, std::move(*value)); });
    if (!edited) return edited;
    ++pc;
    return {};
}

VmStatus VM::exec(const op::MergeMaps& instruction) {
    auto target = read_register(instruction.dest);
    if (!target) return std::unexpected(std::move(target.error()));
    auto source = read_register(instruction.source);
    if (!source) return std::unexpected(std::move(source.error()));
    if (!target->is_map() || !source->is_map())
        return fail(fmt::format("MergeMaps requires two maps, got: {} and {}", debug(*target), debug(*source)));
    *target = Val();  // drop this copy so an unshared map is merged into in place
    auto edited = edit_register(*this, instruction.dest, [&](Val& merged) -> VmStatus {
        auto& entries = merged.map_mut();
        for (const auto& [key, value] : source->as_map()) entries.insert(key, value);
        return {};
    });
    if (!edited) return edited;
    ++pc;
    return {};
}

}  // namespace kiv::lang::vm
