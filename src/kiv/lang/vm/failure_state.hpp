#pragma once
// The first-wins records of a run's failure and of its cancellation. Shared
// between a VM and the VMs of its parallel work; the first recording wins,
// later ones are logged and dropped.

#include <atomic>
#include <optional>
#include <shared_mutex>
#include <string>

#include "kiv/val/val.hpp"

namespace kiv::lang::vm {

struct Failure {
    std::string message;
    val::Val value;
};

class FailureState {
public:
    enum class Kind : std::uint8_t { Failure, Cancellation };

    explicit FailureState(Kind kind = Kind::Failure) : kind_(kind) {}

    // True when this call recorded; false when an earlier record stays.
    bool record(std::string message, val::Val value);
    bool is_set() const noexcept { return set_.load(std::memory_order_acquire); }
    // A copy of the record; nothing when none is (yet) readable.
    std::optional<Failure> get() const;

private:
    Kind kind_;
    std::atomic<bool> set_{false};
    mutable std::shared_mutex mutex_;
    std::optional<Failure> failure_;
};

using CancellationState = FailureState;

// Whether the run's end ("run:fail" or "run:cancel") has been reported.
// Shared like the records, so that a run with both a failure and a
// cancellation, or with several threads failing at once, reports one end.
class RunEndClaim {
public:
    // True for the one caller that reports the run's end.
    bool claim() noexcept { return !claimed_.exchange(true, std::memory_order_acq_rel); }

private:
    std::atomic<bool> claimed_{false};
};

}  // namespace kiv::lang::vm
