// Running a parallel flow: its thunks level by level, a lone thunk on the
// calling VM, several on a bounded pool of worker threads, each thunk on a
// VM of its own.

#include "kiv/lang/vm/parallel_flow.hpp"

#include <pthread.h>

#include <fmt/ranges.h>

#include "kiv/lang/vm/variables.hpp"
#include "kiv/lang/vm/vm_internal.hpp"

namespace kiv::lang::vm {

namespace {

// Thunks may recurse deeply; the default thread stack is far smaller than
// the main thread's.
constexpr std::size_t kWorkerStackBytes = std::size_t{64} << 20;

constexpr std::string_view kPanicPayload = "Any { .. }";

// Stores one value a level produced: as a variable of the caller, as an
// earlier value for later levels, and as a result of the enclosing flow.
VmStatus store_flow_value(VM& vm, Variables& computed, const std::string& name, const Val& value) {
    if (auto stored = vm.store_variable(name, value); !stored) return stored;
    computed.insert_or_assign(name, value);
    if (!vm.flow_stack.empty()) vm.flow_stack.back().named_results.emplace_back(name, value);
    return {};
}

// A lone thunk runs on the caller's VM, with the flow's earlier values in a
// scope of their own.
VmStatus run_single_thunk(VM& vm, std::size_t level_index, const std::pair<std::string, Val>& entry,
                          Variables& computed) {
    const auto& [name, thunk] = entry;
    KIV_VM_TRACE("VM: Single thunk at level {}, executing sequentially: '{}'", level_index, name);
    ScopeFrame temp_scope(ScopeFrame::Kind::Block);
    for (const auto& [computed_name, value] : computed) {
        temp_scope.variables.insert_or_assign(computed_name, value);
        KIV_VM_TRACE("VM: Added computed_var '{}' = {} to temp_scope for parallel execution", computed_name,
                     debug(value));
    }
    const std::size_t depth = vm.scope_stack.size();
    KIV_VM_TRACE("VM: Pushed temp_scope with {} vars, scope_stack now has {} scopes", temp_scope.variables.size(),
                 depth + 1);
    vm.scope_stack.push_back(std::move(temp_scope));
    auto value = vm.execute_lambda(thunk, {});
    // The scope goes on every way out, with anything the thunk left above it.
    if (vm.scope_stack.size() > depth) vm.scope_stack.resize(depth);
    if (!value) return std::unexpected(std::move(value.error()));
    return store_flow_value(vm, computed, name, *value);
}

struct WorkQueue {
    std::vector<ThunkTask> tasks;
    std::atomic<std::size_t> next{0};
};

void* worker_main(void* queue_pointer) {
    auto& queue = *static_cast<WorkQueue*>(queue_pointer);
    for (;;) {
        const std::size_t index = queue.next.fetch_add(1);
        if (index >= queue.tasks.size()) break;
        run_thunk_thread(std::move(queue.tasks[index]));
    }
    return nullptr;
}

// Runs every task of the queue on at most `worker_count` threads and joins
// all of them. Fails only when not a single thread could be started.
VmStatus run_on_workers(WorkQueue& queue, std::size_t worker_count) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return fail("Parallel execution failed: failed to spawn thread");
    pthread_attr_setstacksize(&attributes, kWorkerStackBytes);
    std::vector<pthread_t> workers;
    workers.reserve(worker_count);  // no allocation between a start and its record
    for (std::size_t k = 0; k < worker_count; ++k) {
        pthread_t worker;
        if (pthread_create(&worker, &attributes, worker_main, &queue) != 0) {
            logger().warn("VM: Could only start {} of {} parallel flow workers", workers.size(), worker_count);
            break;
        }
        workers.push_back(worker);
    }
    pthread_attr_destroy(&attributes);
    for (pthread_t worker : workers) pthread_join(worker, nullptr);
    if (workers.empty()) return fail("Parallel execution failed: failed to spawn thread");
    return {};
}

// Several thunks: each on a fresh VM, at most thread_count at a time. The
// level's values are stored only when every thunk succeeded.
VmStatus run_threaded_level(VM& vm, std::size_t level_index, std::size_t level_size,
                            const std::vector<std::pair<std::string, Val>>& thunks, Variables& computed) {
    KIV_VM_TRACE("VM: TRUE parallel execution of {} thunks using up to {} threads", thunks.size(), vm.thread_count());
    Variables seed = visible_variables_snapshot(vm.scope_stack, vm.get_namespace(std::nullopt));
    for (const auto& [name, value] : computed) seed.insert_or_assign(name, value);

    LevelOutcome outcome;
    WorkQueue queue;
    queue.tasks.reserve(thunks.size());
    for (const auto& [name, thunk] : thunks)
        queue.tasks.push_back(ThunkTask{name, thunk, &vm, vm.current_namespace, &seed, &outcome});
    if (auto ran = run_on_workers(queue, std::min<std::size_t>(vm.thread_count(), thunks.size())); !ran) return ran;

    if (outcome.panicked.load()) {
        logger().error("VM: Thread panicked: {}", kPanicPayload);
        return fail(fmt::format("Parallel execution thread panicked: {}", kPanicPayload));
    }
    if (vm.failure_state()->is_set()) {
        const auto failure = vm.get_failure();
        return fail("Parallel execution failed: " + (failure ? failure->message : std::string()));
    }
    if (outcome.first_error) return fail(*outcome.first_error);
    // Every worker has been joined: the results are ours alone now.
    for (const auto& entry : thunks) {
        auto result = outcome.results.find(entry.first);
        if (result == outcome.results.end()) continue;
        if (auto stored = store_flow_value(vm, computed, entry.first, result->second); !stored) return stored;
    }
    KIV_VM_TRACE("VM: Completed TRUE parallel execution of dependency level {} ({} variables)", level_index,
                 level_size);
    return {};
}

void run_thunk(const ThunkTask& task) {
    const VM& parent = *task.parent;
    if (parent.failure_state()->is_set()) {
        KIV_VM_TRACE("VM: Early exit for '{}' due to failure in another thread", task.name);
        return;
    }
    KIV_VM_TRACE("VM: Thread starting TRUE execution of thunk for '{}' in namespace '{}'", task.name, task.namespace_);
    VM worker(parent.artefacts(), parent.options());
    parent.share_services_with(worker);
    // A thunk that starts a parallel flow again nests on fresh threads; the
    // depth it carries bounds that chain like any other recursion.
    worker.body_depth = parent.body_depth;
    worker.current_namespace = task.namespace_;
    worker.ensure_namespace(worker.current_namespace);
    for (const auto& [name, value] : *task.seed) worker.store_namespace_variable(name, value);

    auto value = worker.execute_lambda(task.thunk, {});
    LevelOutcome& outcome = *task.outcome;
    if (value) {
        KIV_VM_TRACE("VM: Thread completed thunk for '{}' = {}", task.name, debug(*value));
        std::lock_guard lock(outcome.results_mutex);
        outcome.results.insert_or_assign(task.name, std::move(*value));
        return;
    }
    // A failing thunk is an ordinary program failure, reported to the flow.
    logger().debug("VM: Thread failed executing thunk for '{}': {}", task.name, value.error().debug_string());
    std::lock_guard lock(outcome.error_mutex);
    if (!outcome.first_error)
        outcome.first_error = fmt::format("Parallel execution of '{}' failed: {}", task.name, value.error().to_string());
}

}  // namespace

void run_thunk_thread(ThunkTask task) noexcept {
    try {
        run_thunk(task);
    } catch (...) {
        task.outcome->panicked.store(true);
    }
}

VmStatus VM::execute_parallel_flow(ParallelFlowBuffer buffer) {
    KIV_VM_TRACE("VM: execute_parallel_flow starting with {} thunks across {} levels", buffer.thunks.size(),
                 buffer.levels.size());
    bytecode::TextHashMap<Val> thunk_table;
    for (auto& [name, thunk] : buffer.thunks) thunk_table.insert_or_assign(name, std::move(thunk));
    Variables computed;

    for (std::size_t level_index = 0; level_index < buffer.levels.size(); ++level_index) {
        const std::vector<std::string>& level = buffer.levels[level_index];
        if (level.empty()) continue;
        KIV_VM_TRACE("VM: Executing dependency level {} with {} variables: [{}]", level_index, level.size(),
                     fmt::join(level, ", "));
        // Names without a thunk are variables from outside the flow.
        std::vector<std::pair<std::string, Val>> thunks;
        for (const std::string& name : level) {
            if (auto it = thunk_table.find(name); it != thunk_table.end()) thunks.emplace_back(name, it->second);
        }
        VmStatus status;
        if (thunks.empty()) {
            KIV_VM_TRACE("VM: No thunks to execute at level {} (variables from outer scope)", level_index);
        } else if (thunks.size() == 1) {
            status = run_single_thunk(*this, level_index, thunks.front(), computed);
        } else {
            status = run_threaded_level(*this, level_index, level.size(), thunks, computed);
        }
        if (!status) return status;
    }
    KIV_VM_TRACE("VM: execute_parallel_flow completed with TRUE parallel execution");
    return {};
}

}  // namespace kiv::lang::vm
