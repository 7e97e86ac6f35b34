#pragma once

// Iterator values: a Box holding a handle on one iterator object. Every copy
// of the handle shares that object behind one lock, so an item taken through
// one copy is gone for all of them. The collection natives consume iterators
// through `IterHandle::step`, which holds the lock for that one step only.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kiv/val/boxed.hpp"
#include "kiv/val/val.hpp"

namespace kiv::lang::kiv::iter {

// One step of an iterator: an item, or done (with Null).
struct Step {
    ::kiv::val::Val value;
    bool done = false;
};

// An iterator object. An exhausted one keeps answering done.
class ValueIterator {
public:
    virtual ~ValueIterator() = default;
    // The next item, done, or the iterator's error text.
    virtual std::expected<Step, std::string> next() = 0;
    // The data type under which produced items are published, if any.
    virtual std::optional<std::string> stream_data_type() const { return std::nullopt; }
    virtual bool emit_stream_data() const { return false; }
};

// Why a step gave no item: the iterator's own error, or a lock that a
// failed step left unusable.
struct StepFailure {
    enum class Cause : std::uint8_t { Iterator, Lock };
    Cause cause;
    std::string text;
};

inline constexpr std::string_view kPoisonedLock = "poisoned lock: another task failed inside";

class IterHandle final : public ::kiv::val::BoxedBase<IterHandle> {
public:
    // Reads the object's stream settings once and puts it behind a new lock.
    explicit IterHandle(std::unique_ptr<ValueIterator> iterator);

    // Takes one step under the lock. A step that throws leaves the lock
    // poisoned: later steps through any copy fail with kPoisonedLock.
    std::expected<Step, StepFailure> step() const;

    bool emit_stream_data() const noexcept { return emit_stream_data_; }
    const std::string& stream_data_type() const noexcept { return stream_data_type_; }

    // Copies share one position: equal only when they share the iterator.
    bool same_as(const IterHandle& other) const { return inner_ == other.inner_; }

    void fmt_debug(std::string& out) const override;
    void hash(::kiv::val::Hasher& hasher) const override;
    std::string display() const override { return "Iterator<" + stream_data_type_ + ">"; }
    std::expected<::kiv::json::Value, std::string> to_json() const override;
    std::string_view type_name() const override { return "Iterator"; }

private:
    struct Shared;
    std::shared_ptr<Shared> inner_;
    bool emit_stream_data_;
    std::string stream_data_type_;
};

// The handle inside a Box value, or nullptr.
const IterHandle* iter_handle_of(const ::kiv::val::Val& value) noexcept;

// A new iterator value over the object.
::kiv::val::Val make_iterator(std::unique_ptr<ValueIterator> iterator);

}  // namespace kiv::lang::kiv::iter
