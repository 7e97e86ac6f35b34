#include "kiv/json/record.hpp"

namespace kiv::json {

std::string_view type_word(const Value& json) {
    switch (json.type()) {
        case Value::Type::Null: return "null";
        case Value::Type::Bool: return "boolean";
        case Value::Type::Number: return "number";
        case Value::Type::String: return "string";
        case Value::Type::Array: return "array";
        case Value::Type::Object: return "object";
    }
    return "null";
}

std::expected<std::vector<const Value*>, std::string> record_fields(const Value& json,
                                                                    std::span<const RecordField> fields,
                                                                    std::string_view record_name) {
    std::vector<const Value*> found;
    found.reserve(fields.size());
    if (json.is_object()) {
        for (const RecordField& field : fields) {
            const Value* member = json.as_object().find(field.name);
            if (member == nullptr && field.required) return std::unexpected("missing field `" + std::string(field.name) + "`");
            found.push_back(member);
        }
        return found;
    }
    if (json.is_array()) {
        const Array& items = json.as_array();
        if (items.size() != fields.size())
            return std::unexpected("invalid length " + std::to_string(items.size()) + ", expected " +
                                   std::to_string(fields.size()) + " elements in " + std::string(record_name));
        for (const Value& item : items) found.push_back(&item);
        return found;
    }
    return std::unexpected("invalid type: " + std::string(type_word(json)) + ", expected " + std::string(record_name));
}

}  // namespace kiv::json
