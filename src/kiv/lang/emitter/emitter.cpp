#include "kiv/lang/emitter/emitter.hpp"

#include <utility>

namespace kiv::lang::emitter {

EngineEventEmitter::~EngineEventEmitter() = default;

void RecordingEmitter::emit(EngineEvent event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
}

std::expected<void, std::string> RecordingEmitter::flush() {
    std::lock_guard lock(mutex_);
    ++flushes_;
    return {};
}

std::expected<void, std::string> RecordingEmitter::shutdown() {
    std::lock_guard lock(mutex_);
    shut_down_ = true;
    return {};
}

std::vector<EngineEvent> RecordingEmitter::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

std::vector<std::string> RecordingEmitter::event_types() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> types;
    types.reserve(events_.size());
    for (const EngineEvent& event : events_) types.push_back(event.event_type);
    return types;
}

std::size_t RecordingEmitter::flush_count() const {
    std::lock_guard lock(mutex_);
    return flushes_;
}

bool RecordingEmitter::was_shut_down() const {
    std::lock_guard lock(mutex_);
    return shut_down_;
}

}  // namespace kiv::lang::emitter
