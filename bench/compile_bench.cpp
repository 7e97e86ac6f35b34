// Compile time on generated programs of growing size: the whole driver
// (core extraction, name resolution, type check, code generation) on an
// already parsed program. Time per definition should stay flat.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "kiv/lang/compiler/compiler.hpp"
#include "kiv/lang/parser/parser.hpp"

namespace {

// One module of eleven definitions; {n} is replaced by the module number.
constexpr std::string_view kModule = R"kiv(::bench::c{n} ns

config-{n} {name: "service-{n}", retries: 3, tags: ["a", "b", "c"], limits: {max: 10, min: 1}}

Point{n} type {x: Int, y: Int, label: Str}

Shape{n} enum {Circle, Square(Point{n}), Line}

greet-{n} fn (name: Str): Str {
  ::kiv::str/join([name, "!"], "")
}, (name: Str, lang: Str): Str {
  ::kiv::str/join([lang, name], ": ")
}

pick-{n} fn (xs: Vec): Any {
  xs |> ::kiv::coll/first
}

describe-{n} fn (n: Int): Str {
  cond {
    ::kiv::core/eq(n, 0) => "zero"
    => "other"
  }
}

report-{n} fn (user: Map): Str {
  `User ${user.name} has ${::kiv::coll/count(user.items)} items`
}

totals-{n} fn (a: Int, b: Int): Map {
  parallel | map {
    sum ::kiv::math/add(a, b)
    diff ::kiv::math/sub(a, b)
  }
}

items-{n} [config-{n}.name, 1, 2, [3, 4], {k: "v"}]

main-{n} greet-{n}("kiv")

Point{n} -> ::kiv::type/Str fn (p) { "point" }
)kiv";

constexpr std::int64_t kDefinitionsPerModule = 11;

std::string generated_source(std::int64_t definitions) {
    std::string source;
    for (std::int64_t n = 0; n * kDefinitionsPerModule < definitions; ++n) {
        std::string module(kModule);
        for (std::size_t at = module.find("{n}"); at != std::string::npos; at = module.find("{n}", at))
            module.replace(at, 3, std::to_string(n));
        source += module;
        source += '\n';
    }
    return source;
}

void BM_Compile(benchmark::State& state) {
    const std::string source = generated_source(state.range(0));
    auto program = kiv::lang::parser::parse_source(source, "bench.kiv");
    if (!program) {
        state.SkipWithError(program.error().to_string().c_str());
        return;
    }
    for (auto _ : state) {
        kiv::lang::compiler::Compiler compiler;
        auto compiled = compiler.compile_with_validation(*program);
        if (!compiled) {
            state.SkipWithError(compiled.error().errors.front().to_string().c_str());
            return;
        }
        benchmark::DoNotOptimize(compiler.program);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetComplexityN(state.range(0));
}

// items_per_second is definitions per second.
BENCHMARK(BM_Compile)->Arg(5000)->Arg(10000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
