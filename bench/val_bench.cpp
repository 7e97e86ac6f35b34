// Copying, comparing and hashing large values, and JSON reading and writing.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "kiv/json/json.hpp"
#include "kiv/val/dec.hpp"
#include "kiv/val/hasher.hpp"
#include "kiv/val/val.hpp"
#include "kiv/val/val_map.hpp"

namespace {

using kiv::val::Val;

Val large_map(std::int64_t size) {
    kiv::val::ValMap m;
    m.reserve(static_cast<std::size_t>(size));
    for (std::int64_t i = 0; i < size; ++i)
        m.insert(Val::str("key-" + std::to_string(i)), Val::vec({Val::integer(i), Val::str("value")}));
    return Val::map(std::move(m));
}

Val large_vec(std::int64_t size) {
    kiv::val::ValVec items;
    items.reserve(static_cast<std::size_t>(size));
    for (std::int64_t i = 0; i < size; ++i) items.push_back(Val::str("item-" + std::to_string(i)));
    return Val::vec(std::move(items));
}

void BM_CopyMap(benchmark::State& state) {
    const Val m = large_map(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(Val(m));
}

// A copy that is then written pays for the real copy once.
void BM_CopyMapThenWrite(benchmark::State& state) {
    const Val m = large_map(state.range(0));
    for (auto _ : state) {
        Val copy = m;
        copy.map_mut().insert(Val::str("new"), Val::integer(1));
        benchmark::DoNotOptimize(copy);
    }
}

void BM_EqualMaps(benchmark::State& state) {
    const Val a = large_map(state.range(0));
    const Val b = large_map(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(a.eq(b));
}

void BM_EqualVecs(benchmark::State& state) {
    const Val a = large_vec(state.range(0));
    const Val b = large_vec(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(a.eq(b));
}

void BM_HashMap(benchmark::State& state) {
    const Val m = large_map(state.range(0));
    for (auto _ : state) {
        kiv::val::KeyedHasher hasher(1, 2);
        m.hash(hasher);
        benchmark::DoNotOptimize(hasher.finish());
    }
}

void BM_HashVec(benchmark::State& state) {
    const Val v = large_vec(state.range(0));
    for (auto _ : state) {
        kiv::val::KeyedHasher hasher(1, 2);
        v.hash(hasher);
        benchmark::DoNotOptimize(hasher.finish());
    }
}

void BM_MapLookup(benchmark::State& state) {
    const Val m = large_map(state.range(0));
    std::int64_t i = 0;
    for (auto _ : state) {
        const std::string key = "key-" + std::to_string(i++ % state.range(0));
        benchmark::DoNotOptimize(m.get(key));
    }
}

BENCHMARK(BM_CopyMap)->Arg(100000);
BENCHMARK(BM_CopyMapThenWrite)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EqualMaps)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EqualVecs)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HashMap)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HashVec)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapLookup)->Arg(100000);

// --- JSON: the document of bench/json_vs_python, or a generated one -----------

std::string generated_document() {
    std::ostringstream out;
    out << "[";
    for (int i = 0; i < 60000; ++i) {
        if (i > 0) out << ",";
        out << R"({"id":)" << i << R"(,"name":"user-)" << i << R"(","score":)" << (i * 7 % 1000) << "." << (i % 100)
            << R"(,"active":)" << (i % 2 ? "true" : "false") << R"(,"tags":["a","b","c"],"note":null,"nested":{"x":)"
            << i << R"(,"y":"text with \"quotes\" and \\ slashes"}})";
    }
    out << "]";
    return out.str();
}

const std::string& document() {
    static const std::string text = [] {
        if (const char* path = std::getenv("KIV_BENCH_JSON")) {
            std::ifstream in(path, std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), {});
        }
        return generated_document();
    }();
    return text;
}

void BM_JsonRead(benchmark::State& state) {
    const std::string& text = document();
    for (auto _ : state) benchmark::DoNotOptimize(Val::from_json_text(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_JsonWrite(benchmark::State& state) {
    const std::string& text = document();
    const Val value = Val::from_json_value(std::move(*kiv::json::parse(text)));
    std::size_t written = 0;
    for (auto _ : state) {
        kiv::json::Writer writer;
        (void)value.serialize(writer);
        written = writer.text().size();
        benchmark::DoNotOptimize(writer.text().data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * written));
}

BENCHMARK(BM_JsonRead)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(BM_JsonWrite)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();

}  // namespace
