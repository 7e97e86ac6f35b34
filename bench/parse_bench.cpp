// Parsing and formatting throughput on generated sources of growing size.
// Parsing must stay linear: the per-line time of the largest source should
// match that of the smallest.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "kiv/lang/fmt/format.hpp"
#include "kiv/lang/parser/parser.hpp"

namespace {

// One module of realistic source; {n} is replaced by the module number.
constexpr std::string_view kModule = R"kiv(::bench::m{n} ns
meta {doc: "Generated module {n}", owner: "bench"}

config-{n} {name: "service-{n}", retries: 3, tags: ["a", "b", "c"], limits: {max: 10, min: 1}}

Point{n} type {x: Int, y: Int, label: Str}

Shape{n} enum {Circle, Square, Line}

// Greets someone in two forms.
greet-{n} meta {doc: "Say hello"}
fn (name: Str): Str {
  concat("Hello ", name)
} (name: Str, lang: Str): Str {
  concat(lang, ": ", name)
}

pick-{n} fn (xs: Vec): Vec {
  xs |> sort |> take(3)
}

first-big-{n} fn (xs: Vec, limit: Int): Any {
  xs |> filter((x) { gt(x, limit) }) |> first
}

describe-{n} fn (n: Int): Str {
  cond {
    eq(n, 0) => "zero"
    gt(n, 0) => "positive"
    => "negative"
  }
}

report-{n} fn (user: Map): Str {
  `User ${user.name} has ${count(user.items)} items`
}

totals-{n} fn (a: Int, b: Int): Map {
  parallel | map {
    sum add(a, b)
    diff sub(a, b)
  }
}

items-{n} [config-{n}.name, 1, 2, [3, 4], {k: "v"}]

main-{n} greet-{n}("kiv")
)kiv";

std::string generated_source(std::int64_t lines_wanted) {
    std::string source;
    std::int64_t lines = 0;
    for (std::int64_t n = 0; lines < lines_wanted; ++n) {
        std::string module(kModule);
        for (std::size_t at = module.find("{n}"); at != std::string::npos; at = module.find("{n}", at))
            module.replace(at, 3, std::to_string(n));
        lines += std::count(module.begin(), module.end(), '\n') + 1;
        source += module;
        source += '\n';
    }
    return source;
}

void BM_Parse(benchmark::State& state) {
    const std::string source = generated_source(state.range(0));
    for (auto _ : state) {
        auto program = kiv::lang::parser::parse_source(source, "bench.kiv");
        if (!program) {
            state.SkipWithError(program.error().to_string().c_str());
            return;
        }
        benchmark::DoNotOptimize(program);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetComplexityN(state.range(0));
}

void BM_Format(benchmark::State& state) {
    const std::string source = generated_source(state.range(0));
    for (auto _ : state) {
        auto formatted = kiv::lang::fmt::format_source(source, 4);
        benchmark::DoNotOptimize(formatted);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetComplexityN(state.range(0));
}

// items_per_second is lines per second.
BENCHMARK(BM_Parse)->Arg(12500)->Arg(25000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_Format)->Arg(12500)->Arg(25000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
