#pragma once
// For whom and as what a run executes.
//
// A plain, copyable record: the machine holds one while it runs code, and
// every engine event carries its own copy, taken when the event is built.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>

#include "kiv/uuid/uuid.hpp"

namespace kiv::lang::event {

struct ExecutionContext {
    // What a context read from a queue message gets, as it carries no delay.
    static constexpr std::int32_t kDefaultRetryDelayMs = 1000;

    std::optional<uuid::Uuid> env_id;
    std::optional<std::string> env_name;
    std::optional<uuid::Uuid> user_id;
    std::optional<uuid::Uuid> org_id;
    uuid::Uuid run_id = uuid::Uuid::nil();
    uuid::Uuid stream_id = uuid::Uuid::nil();
    std::int16_t run_type_id = 0;
    std::optional<uuid::Uuid> build_id;
    std::optional<std::string> build_hash;
    std::optional<uuid::Uuid> project_id;
    std::optional<std::string> project_name;
    // The event that started the run.
    std::optional<uuid::Uuid> event_id;
    // The earlier run that this run retries or repeats.
    std::optional<uuid::Uuid> origin_run_id;
    std::int16_t max_retries = 0;
    std::int32_t retry_delay_ms = kDefaultRetryDelayMs;
    std::int16_t retry_attempt = 0;
    // Names of the run's context variables that hold secrets.
    std::unordered_set<std::string> secret_keys;
    // Value hashes of the secrets handed out during the run; kept current by
    // the machine so recorders can mask those values.
    std::unordered_set<std::uint64_t> secret_value_hashes;

    // A first attempt of a run with no retries and nothing optional set.
    static ExecutionContext for_run(uuid::Uuid run_id, uuid::Uuid stream_id, std::int16_t run_type_id = 0);

    friend bool operator==(const ExecutionContext&, const ExecutionContext&) = default;
};

}  // namespace kiv::lang::event
