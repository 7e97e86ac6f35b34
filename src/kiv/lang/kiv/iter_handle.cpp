#include "kiv/lang/kiv/iter_handle.hpp"

#include <mutex>

#include "kiv/json/value.hpp"

namespace kiv::lang::kiv::iter {

struct IterHandle::Shared {
    std::mutex mutex;
    bool poisoned = false;
    std::unique_ptr<ValueIterator> iterator;
};

IterHandle::IterHandle(std::unique_ptr<ValueIterator> iterator)
    : inner_(std::make_shared<Shared>()),
      emit_stream_data_(iterator->emit_stream_data()),
      stream_data_type_(iterator->stream_data_type().value_or("iter:value")) {
    inner_->iterator = std::move(iterator);
}

std::expected<Step, StepFailure> IterHandle::step() const {
    const std::scoped_lock lock(inner_->mutex);
    if (inner_->poisoned) return std::unexpected(StepFailure{StepFailure::Cause::Lock, std::string(kPoisonedLock)});
    try {
        auto next = inner_->iterator->next();
        if (!next) return std::unexpected(StepFailure{StepFailure::Cause::Iterator, std::move(next.error())});
        return std::move(*next);
    } catch (...) {
        inner_->poisoned = true;
        throw;
    }
}

void IterHandle::fmt_debug(std::string& out) const {
    out += "Iterator { inner: <shared>, emit_stream_data: ";
    out += emit_stream_data_ ? "true" : "false";
    out += ", stream_data_type: ";
    ::kiv::val::write_debug_quoted(out, stream_data_type_);
    out += " }";
}

// Every handle hashes alike.
void IterHandle::hash(::kiv::val::Hasher&) const {}

std::expected<::kiv::json::Value, std::string> IterHandle::to_json() const {
    ::kiv::json::Object members;
    members.set("$type", ::kiv::json::Value::string("Iterator"));
    members.set("stream_data_type", ::kiv::json::Value::string(stream_data_type_));
    return ::kiv::json::Value::object(std::move(members));
}

const IterHandle* iter_handle_of(const ::kiv::val::Val& value) noexcept {
    return value.is_box() ? value.as_box().as<IterHandle>() : nullptr;
}

::kiv::val::Val make_iterator(std::unique_ptr<ValueIterator> iterator) {
    return ::kiv::val::Val::boxed(std::make_unique<IterHandle>(std::move(iterator)));
}

}  // namespace kiv::lang::kiv::iter
