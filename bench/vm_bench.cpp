// The machine's speed on small programs: instruction dispatch (a tail-call
// loop, which runs in one frame), compiled calls (naive recursion) and
// lambda calls. Each run is one execute of a freshly built VM over one
// compiled program; the instruction count is reported so runs stay under
// the limit of one run.

#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

#include "kiv/lang/vm/ast_var_index.hpp"
#include "kiv/lang/vm/vm.hpp"

#include "bench_program.hpp"

namespace {

using kiv::lang::vm::VM;

using kiv::bench::Program;
using kiv::bench::compile;

void run(benchmark::State& state, const std::string& source) {
    const Program program = compile(source);
    std::uint64_t instructions = 0;
    for (auto _ : state) {
        VM vm(program.artefacts);
        auto result = vm.execute();
        if (!result) {
            state.SkipWithError(result.error().to_string().c_str());
            return;
        }
        instructions = vm.instructions_executed;
        benchmark::DoNotOptimize(result);
    }
    state.counters["instructions"] = static_cast<double>(instructions);
    state.counters["instr/s"] = benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsIterationInvariantRate);
}

const std::string kPrelude = R"kiv(
add ::kiv::math/add
sub ::kiv::math/sub
lt ::kiv::cmp/lt
)kiv";

void BM_TailCallLoop(benchmark::State& state) {
    run(state, kPrelude + R"kiv(
count-down fn (n: Int, acc: Int): Int {
  cond {
    lt(n, 1) => acc
    => count-down(sub(n, 1), add(acc, 1))
  }
}
result count-down(100000, 0)
)kiv");
}
BENCHMARK(BM_TailCallLoop)->Unit(benchmark::kMillisecond);

void BM_RecursiveCalls(benchmark::State& state) {
    run(state, kPrelude + R"kiv(
fib fn (n: Int): Int {
  cond {
    lt(n, 2) => n
    => add(fib(sub(n, 1)), fib(sub(n, 2)))
  }
}
result fib(20)
)kiv");
}
BENCHMARK(BM_RecursiveCalls)->Unit(benchmark::kMillisecond);

void BM_LambdaCalls(benchmark::State& state) {
    run(state, kPrelude + R"kiv(
apply-n fn (f: Any, n: Int, acc: Int): Int {
  cond {
    lt(n, 1) => acc
    => apply-n(f, sub(n, 1), f(acc))
  }
}
result apply-n((x) { add(x, 1) }, 50000, 0)
)kiv");
}
BENCHMARK(BM_LambdaCalls)->Unit(benchmark::kMillisecond);

}  // namespace
