// The collection, text and encoding natives on bulk data: higher-order
// natives calling back into a program, sorting 100,000 mixed values, a JSON
// round trip of about 10 MB and a regular-expression replace loop.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "kiv/lang/kiv/registry.hpp"
#include "kiv/lang/vm/vm.hpp"
#include "kiv/val/dec.hpp"
#include "kiv/val/val.hpp"

#include "bench_program.hpp"

namespace {

using kiv::lang::vm::VM;
using kiv::val::Val;

using kiv::bench::Program;
using kiv::bench::compile;

// Calls a native the way a program does; a failure ends the benchmark.
bool call(benchmark::State& state, VM& vm, std::string_view name, const std::vector<Val>& args, Val& out) {
    const auto* native = kiv::lang::kiv::kivlib_registry().get(name);
    auto result = native->call(vm, args);
    if (!result) {
        state.SkipWithError(result.error().c_str());
        return false;
    }
    out = std::move(*result);
    return true;
}

// map, filter and reduce over 10,000 Ints, each element through a lambda.
void BM_MapFilterReduce(benchmark::State& state) {
    const Program program = compile(R"kiv(
add ::kiv::math/add
xs ::kiv::coll/range(0, 10000)
doubled ::kiv::coll/map(xs, (x) { add(x, x) })
even ::kiv::coll/filter(doubled, (x) { ::kiv::cmp/eq(::kiv::math/mod(x, 4), 0) })
result ::kiv::coll/reduce(even, (acc, x) { add(acc, x) }, 0)
)kiv");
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
}

// Ints, Decs and Strs mixed, as a program gets them from outside.
Val mixed_values(std::size_t count) {
    std::mt19937_64 random(42);
    kiv::val::ValVec values;
    values.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto n = static_cast<std::int64_t>(random() % 1'000'000);
        switch (i % 3) {
            case 0: values.push_back(Val::integer(n)); break;
            case 1: values.push_back(Val::dec(*kiv::val::Dec::parse(std::to_string(n) + ".5"))); break;
            default: values.push_back(Val::str("item-" + std::to_string(n))); break;
        }
    }
    return Val::vec(std::move(values));
}

void BM_SortMixed100k(benchmark::State& state) {
    const Program program = compile("x 1");
    VM vm(program.artefacts);
    const std::vector<Val> args = {mixed_values(100'000)};
    Val sorted;
    for (auto _ : state) {
        if (!call(state, vm, "::kiv::coll/sort", args, sorted)) return;
        benchmark::DoNotOptimize(sorted);
    }
}

// About 10 MB of JSON: records with text, numbers and nested lists.
Val json_document() {
    kiv::val::ValVec records;
    for (std::int64_t i = 0; i < 112'000; ++i) {
        records.push_back(Val::map({
            {Val::str("id"), Val::integer(i)},
            {Val::str("name"), Val::str("customer number " + std::to_string(i))},
            {Val::str("price"), Val::dec(*kiv::val::Dec::parse(std::to_string(i) + ".25"))},
            {Val::str("tags"), Val::vec({Val::str("alpha"), Val::str("beta"), Val::boolean(i % 2 == 0)})},
        }));
    }
    return Val::vec(std::move(records));
}

void BM_JsonRoundTrip10MB(benchmark::State& state) {
    const Program program = compile("x 1");
    VM vm(program.artefacts);
    const Val document = json_document();
    std::size_t bytes = 0;
    for (auto _ : state) {
        Val text;
        Val back;
        if (!call(state, vm, "::kiv::json/to-json", {document}, text)) return;
        if (!call(state, vm, "::kiv::json/from-json", {text}, back)) return;
        bytes = text.as_str().size();
        benchmark::DoNotOptimize(back);
    }
    state.counters["json_bytes"] = static_cast<double>(bytes);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes * 2));
}

// 10,000 replacements of a small pattern; the pattern compiles once.
void BM_RegexReplaceLoop(benchmark::State& state) {
    const Program program = compile("x 1");
    VM vm(program.artefacts);
    const Val pattern = Val::str("(?<k>\\w+)=(?<v>\\d+)");
    const Val replacement = Val::str("${v}:${k}");
    for (auto _ : state) {
        for (int i = 0; i < 10'000; ++i) {
            Val out;
            const Val text = Val::str("key" + std::to_string(i) + "=" + std::to_string(i) + ";rest");
            if (!call(state, vm, "::kiv::regex/replace-all", {text, pattern, replacement}, out)) return;
            benchmark::DoNotOptimize(out);
        }
    }
}

}  // namespace

BENCHMARK(BM_MapFilterReduce)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortMixed100k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonRoundTrip10MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegexReplaceLoop)->Unit(benchmark::kMillisecond);
