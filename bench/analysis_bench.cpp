// Media analysis against its targets (wall-clock seconds, median of runs).
//   music: decoding and analysing a 3-minute stereo AAC track; target ≤ 1 s.
//   probe: the sync flash probe of a 60 s 1170 × 2532 60 fps H.264
//     recording against `ffmpeg -i <file> -f null -` decoding the same file;
//     target: probe ÷ ffmpeg ≤ 1.2.
// Usage:
//   klipo_bench_analysis [--runs N] [--dir DIR]   make the media (kept in DIR
//                                                 when given) and time both
//   klipo_bench_analysis music FILE | probe FILE  one run, for outside timers
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/BenchSupport.hpp"
#include "render/audio/MusicAnalyzer.hpp"
#include "render/export/SyncFrameDetector.hpp"

namespace {

using klipo::bench::run;
using klipo::bench::median;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds(const std::function<void()>& work) {
    auto t = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// Clicks on every beat at 124 BPM over a slow tone, with a louder second half.
bool makeMusic(const fs::path& out) {
    if (fs::exists(out)) return true;
    std::string click = "if(lt(mod(t-0.1,60/124),0.03),0.6*sin(2*PI*1500*t),0)";
    std::string bed = "(0.1+0.2*gte(t,90))*sin(2*PI*110*t)";
    std::string left = click + "+" + bed, right = click + "+" + bed + "*0.8";
    return run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                "aevalsrc=exprs='" + left + "|" + right + "':s=44100:d=180", "-c:a", "aac", "-b:a", "160k",
                out.string()});
}

// A moving test picture with an opening flash at 1.2 s and a closing one at
// 58 s, magenta drawn over the picture for 4 frames each.
bool makeRecording(const fs::path& out) {
    if (fs::exists(out)) return true;
    return run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                "testsrc2=s=1170x2532:r=60:d=60,drawbox=c=0xFF00FF:t=fill:enable='between(n,72,75)+between(n,3480,3483)'",
                "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-movflags", "+faststart",
                out.string()});
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "music") {
        auto a = klipo::MusicAnalyzer::analyze(args[1]);
        std::printf("%.3f BPM\n", a.bpm);
        return 0;
    }
    if (args.size() == 2 && args[0] == "probe") {
        auto p = klipo::SyncFrameDetector::probe(args[1], 4.0);
        std::printf("%zu blips\n", p.markBlipSeconds.size());
        return 0;
    }
    int runs = 3;
    fs::path dir;
    for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
        if (args[i] == "--runs") runs = std::max(1, std::atoi(args[i + 1].c_str()));
        if (args[i] == "--dir") dir = args[i + 1];
    }
    bool keep = !dir.empty();
    if (!keep) dir = fs::temp_directory_path() / ("klipo-analysis-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::path music = dir / "music-180s.m4a", recording = dir / "recording-60s.mp4";
    std::printf("making media in %s …\n", dir.c_str());
    if (!makeMusic(music) || !makeRecording(recording)) {
        std::fprintf(stderr, "the ffmpeg program failed\n");
        return 1;
    }

    std::vector<double> musicTimes, probeTimes, ffmpegTimes;
    double bpm = 0;
    klipo::VideoProbe probe;
    for (int i = 0; i < runs; ++i) {
        musicTimes.push_back(seconds([&] { bpm = klipo::MusicAnalyzer::analyze(music).bpm; }));
        probeTimes.push_back(seconds([&] { probe = klipo::SyncFrameDetector::probe(recording, 4.0); }));
        ffmpegTimes.push_back(seconds([&] {
            run({"ffmpeg", "-nostdin", "-v", "error", "-i", recording.string(), "-f", "null", "-"});
        }));
    }
    std::printf("music  3 min stereo AAC, decode + analysis: %.3f s (target <= 1 s), %.2f BPM\n",
                median(musicTimes), bpm);
    std::printf("probe  60 s 1170x2532 60 fps H.264: %.3f s, ffmpeg -f null: %.3f s, ratio %.3f (target <= 1.2)\n",
                median(probeTimes), median(ffmpegTimes), median(probeTimes) / median(ffmpegTimes));
    std::printf("       flashes at %.3f s and %.3f s\n", probe.syncSeconds.value_or(-1),
                probe.endFlashStartSeconds.value_or(-1));
    if (!keep) fs::remove_all(dir);
    return 0;
}
