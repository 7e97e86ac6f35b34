#include "kiv/lang/vm/failure_state.hpp"

#include <mutex>

#include "kiv/lang/vm/log.hpp"

namespace kiv::lang::vm {

bool FailureState::record(std::string message, val::Val value) {
    // The write lock is taken before the flag flips, so a reader that sees
    // the flag also finds the record.
    std::unique_lock lock(mutex_);
    bool expected = false;
    if (!set_.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) {
        lock.unlock();
        logger().warn(kind_ == Kind::Failure ? "VM: Additional failure encountered (first failure takes precedence)"
                                             : "VM: Additional cancellation encountered (first cancellation takes precedence)");
        return false;
    }
    failure_ = Failure{std::move(message), std::move(value)};
    lock.unlock();
    logger().trace(kind_ == Kind::Failure ? "VM: Failure state set (first failure)"
                                          : "VM: Cancellation state set (first cancellation)");
    return true;
}

std::optional<Failure> FailureState::get() const {
    if (!is_set()) return std::nullopt;
    std::shared_lock lock(mutex_);
    return failure_;
}

}  // namespace kiv::lang::vm
