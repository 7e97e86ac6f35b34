#pragma once
// The object through which the machine records what a run does.

#include <cstddef>
#include <expected>
#include <mutex>
#include <string>
#include <vector>

#include "kiv/lang/emitter/engine_event.hpp"

namespace kiv::lang::emitter {

// Shared by the machine across threads: every operation must be safe to
// call concurrently, and emit must never wait on recording.
class EngineEventEmitter {
public:
    virtual ~EngineEventEmitter();

    virtual void emit(EngineEvent event) = 0;
    // Returns at once; it does not wait for queued events to be stored.
    virtual std::expected<void, std::string> flush() = 0;
    // Synchronous for now: there is no asynchronous runtime to hand back a
    // future on. Returns once the emitter has finished its work.
    virtual std::expected<void, std::string> shutdown() = 0;

protected:
    EngineEventEmitter() = default;
    EngineEventEmitter(const EngineEventEmitter&) = default;
    EngineEventEmitter& operator=(const EngineEventEmitter&) = default;
};

// Keeps every event it is given, in the order of the emit calls, so tests
// can look at what a run reported.
class RecordingEmitter final : public EngineEventEmitter {
public:
    void emit(EngineEvent event) override;
    std::expected<void, std::string> flush() override;
    std::expected<void, std::string> shutdown() override;

    // Snapshots, safe while other threads still emit.
    std::vector<EngineEvent> events() const;
    std::vector<std::string> event_types() const;
    std::size_t flush_count() const;
    bool was_shut_down() const;

private:
    mutable std::mutex mutex_;
    std::vector<EngineEvent> events_;
    std::size_t flushes_ = 0;
    bool shut_down_ = false;
};

}  // namespace kiv::lang::emitter
