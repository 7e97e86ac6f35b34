// Typed values, results, truthiness and the one-line test.

#include "kiv/val/val.hpp"
#include "kiv/val/val_map.hpp"

namespace kiv::val {

bool Val::has_type(std::string_view type_path) const noexcept {
    const Val* type = get(kTypeKey);
    return type != nullptr && type->is_str() && type->as_str() == type_path;
}

bool Val::is_typed_map() const noexcept {
    return is_map() && as_map().contains(kTypeKey) && as_map().contains(kValKey);
}

bool Val::is_result_ok() const noexcept { return has_type(kResultOkType); }
bool Val::is_result_err() const noexcept { return has_type(kResultErrType); }
bool Val::is_cancellation() const noexcept { return has_type(kCancellationType); }

const Val* Val::result_ok_inner() const noexcept { return is_result_ok() ? get(kValKey) : nullptr; }
const Val* Val::result_err_payload() const noexcept { return is_result_err() ? get(kValKey) : nullptr; }
const Val* Val::cancellation_payload() const noexcept { return is_cancellation() ? get(kValKey) : nullptr; }

// false, Null and error results are false; a success result is as true as
// its payload, to any depth; everything else is true.
bool Val::is_truthy() const noexcept {
    const Val* current = this;
    while (true) {
        if (current->is_bool()) return current->as_bool();
        if (current->is_null()) return false;
        if (!current->is_result_ok()) return !current->is_result_err();
        current = current->get(kValKey);
        if (current == nullptr) return false;
    }
}

bool Val::is_simple() const noexcept {
    switch (kind_) {
        case Kind::Int:
        case Kind::Dec:
        case Kind::Str:
        case Kind::Bool:
        case Kind::Null: return true;
        case Kind::Vec: {
            const ValVec& items = as_vec();
            if (items.size() > 3) return false;
            for (const Val& item : items)
                if (!item.is_simple()) return false;
            return true;
        }
        case Kind::Map: {
            const ValMap& m = as_map();
            if (m.size() > 2) return false;
            for (const auto& [key, value] : m)
                if (!value.is_simple()) return false;
            return true;
        }
        case Kind::Box:
        case Kind::Byte:
        case Kind::Bytes: return false;
    }
    return false;
}

}  // namespace kiv::val
