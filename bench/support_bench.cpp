#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "core/support/JsonCoding.hpp"
#include "core/support/LogLines.hpp"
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

// What a caller spends on a line for a stream that takes every line at once.
// The queue is emptied every thousand lines, outside the timing, so that none
// is dropped: a dropped line costs less.
void BM_LogLinesWriteToAQuietStream(benchmark::State& state) {
    const int stream = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    {
        klipo::LogLines log(stream, "standard error");
        const std::string line = "[Klipo] " + std::string(72, 'l');
        int sinceFlush = 0;
        for (auto _ : state) {
            log.write(line);
            if (++sinceFlush == 1000) {
                state.PauseTiming();
                log.flush(klipo::LogLines::Clock::now() + std::chrono::minutes(1));
                sinceFlush = 0;
                state.ResumeTiming();
            }
        }
    }
    ::close(stream);
}
BENCHMARK(BM_LogLinesWriteToAQuietStream);

}  // namespace
