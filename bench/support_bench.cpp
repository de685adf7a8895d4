#include <benchmark/benchmark.h>

#include "core/support/JsonCoding.hpp"
#include "core/support/SeededRandom.hpp"

namespace {

void BM_SeededRandomNext(benchmark::State& state) {
    klipo::SeededRandom random("bench");
    for (auto _ : state) benchmark::DoNotOptimize(random.next());
}
BENCHMARK(BM_SeededRandomNext);

void BM_JsonParseAndDump(benchmark::State& state) {
    std::string text = R"({"scenes":[{"durationSec":2.5,"layers":[{"kind":"text","text":"Hello / world"}]}],"seed":7})";
    for (auto _ : state) {
        auto node = klipo::JsonNode::parse(text);
        benchmark::DoNotOptimize(node.dump(false));
    }
}
BENCHMARK(BM_JsonParseAndDump);

}  // namespace
