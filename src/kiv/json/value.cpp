#include <bit>
#include <cassert>
#include <charconv>
#include <functional>
#include <limits>
#include <utility>

#include "kiv/json/value.hpp"

namespace kiv::json {

namespace {

constexpr std::size_t not_found = std::numeric_limits<std::size_t>::max();

// Below this many members a linear search beats hashing.
constexpr std::size_t index_threshold = 16;

}  // namespace

// Open addressing with linear probing over member positions; the keys
// themselves stay in the members, so the index never holds pointers into
// them and survives reallocation of the member vector.
class Object::Index {
public:
    explicit Index(const Members& members) { rebuild(members); }

    std::size_t find(const Members& members, std::string_view key) const noexcept {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t slot = hash(key) & mask;; slot = (slot + 1) & mask) {
            const std::size_t entry = slots_[slot];
            if (entry == empty_slot) return not_found;
            if (members[entry - 1].key == key) return entry - 1;
        }
    }

    // The member at `position` is new and its key is not yet indexed.
    void add(const Members& members, std::size_t position) {
        if (2 * (used_ + 1) > slots_.size()) {
            rebuild(members);
            return;
        }
        place(members[position].key, position);
    }

private:
    static constexpr std::size_t empty_slot = 0;

    static std::size_t hash(std::string_view key) noexcept { return std::hash<std::string_view>{}(key); }

    void rebuild(const Members& members) {
        slots_.assign(std::bit_ceil(4 * members.size()), empty_slot);
        used_ = 0;
        for (std::size_t position = 0; position < members.size(); ++position) place(members[position].key, position);
    }

    void place(std::string_view key, std::size_t position) {
        const std::size_t mask = slots_.size() - 1;
        std::size_t slot = hash(key) & mask;
        while (slots_[slot] != empty_slot) slot = (slot + 1) & mask;
        slots_[slot] = position + 1;
        ++used_;
    }

    std::vector<std::size_t> slots_;  // member position + 1, or empty_slot
    std::size_t used_ = 0;
};

Object::Object() noexcept = default;
Object::Object(Object&& other) noexcept = default;
Object& Object::operator=(Object&& other) noexcept = default;
Object::~Object() = default;

Object::Object(const Object& other)
    : members_(other.members_), index_(other.index_ ? std::make_unique<Index>(*other.index_) : nullptr) {}

Object& Object::operator=(const Object& other) {
    if (this != &other) {
        Object copy(other);
        *this = std::move(copy);
    }
    return *this;
}

std::size_t Object::size() const noexcept { return members_.size(); }
bool Object::empty() const noexcept { return members_.empty(); }
Object::const_iterator Object::begin() const noexcept { return members_.begin(); }
Object::const_iterator Object::end() const noexcept { return members_.end(); }

std::size_t Object::position_of(std::string_view key) const noexcept {
    if (index_) return index_->find(members_, key);
    for (std::size_t position = 0; position < members_.size(); ++position) {
        if (members_[position].key == key) return position;
    }
    return not_found;
}

const Value* Object::find(std::string_view key) const noexcept {
    const std::size_t position = position_of(key);
    return position == not_found ? nullptr : &members_[position].value;
}

Value* Object::find(std::string_view key) noexcept {
    const std::size_t position = position_of(key);
    return position == not_found ? nullptr : &members_[position].value;
}

bool Object::contains(std::string_view key) const noexcept { return position_of(key) != not_found; }

void Object::set(std::string key, Value value) {
    if (Value* existing = find(key)) {
        *existing = std::move(value);
        return;
    }
    members_.push_back(Member{std::move(key), std::move(value)});
    if (index_) {
        index_->add(members_, members_.size() - 1);
    } else if (members_.size() > index_threshold) {
        index_ = std::make_unique<Index>(members_);
    }
}

void Object::reserve(std::size_t member_count) { members_.reserve(member_count); }

Object::Members Object::take_members() noexcept {
    index_.reset();
    return std::exchange(members_, {});
}

bool operator==(const Object& left, const Object& right) {
    if (left.size() != right.size()) return false;
    for (const Member& member : left) {
        const Value* other = right.find(member.key);
        if (other == nullptr || !(*other == member.value)) return false;
    }
    return true;
}

template <typename Alternative>
Value Value::holding(Alternative alternative) {
    Value value;
    value.data_.emplace<Alternative>(std::move(alternative));
    return value;
}

Value Value::null() noexcept { return Value(); }
Value Value::boolean(bool value) noexcept { return holding(value); }

Value Value::number(std::int64_t value) {
    char digits[std::numeric_limits<std::int64_t>::digits10 + 2];
    const auto result = std::to_chars(std::begin(digits), std::end(digits), value);
    return holding(Number{std::string(digits, result.ptr)});
}

Value Value::number_from_text(std::string literal) {
    assert(is_number_literal(literal));
    return holding(Number{std::move(literal)});
}

Value Value::string(std::string text) { return holding(std::move(text)); }
Value Value::array(Array elements) { return holding(std::move(elements)); }
Value Value::object(Object members) { return holding(std::move(members)); }

Value::Type Value::type() const noexcept { return static_cast<Type>(data_.index()); }
bool Value::is_null() const noexcept { return type() == Type::Null; }
bool Value::is_bool() const noexcept { return type() == Type::Bool; }
bool Value::is_number() const noexcept { return type() == Type::Number; }
bool Value::is_string() const noexcept { return type() == Type::String; }
bool Value::is_array() const noexcept { return type() == Type::Array; }
bool Value::is_object() const noexcept { return type() == Type::Object; }

bool Value::as_bool() const { return std::get<bool>(data_); }
std::string_view Value::number_text() const { return std::get<Number>(data_).text; }
const std::string& Value::as_string() const { return std::get<std::string>(data_); }
std::string& Value::as_string() { return std::get<std::string>(data_); }
const Array& Value::as_array() const { return std::get<Array>(data_); }
Array& Value::as_array() { return std::get<Array>(data_); }
const Object& Value::as_object() const { return std::get<Object>(data_); }
Object& Value::as_object() { return std::get<Object>(data_); }

bool operator==(const Value& left, const Value& right) { return left.data_ == right.data_; }

}  // namespace kiv::json
