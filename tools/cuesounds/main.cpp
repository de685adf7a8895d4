// Synthesises the built-in cue sounds "whoosh", "whip" and "ding" as WAV
// files into the folder named by the first argument. Deterministic: the same
// bytes on every run and machine, so no recordings live in the repository.

#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <numbers>
#include <vector>

#include "core/support/SeededRandom.hpp"
#include "render/audio/PcmWav.hpp"

namespace {

constexpr int rate = 48000;
constexpr double twoPi = 2.0 * std::numbers::pi;

// Noise through a one-pole low-pass whose cutoff follows `cutoffHz(t)`,
// shaped by `envelope(t)`; t runs over [0, 1].
template <class Cutoff, class Envelope>
std::vector<float> filteredNoise(double seconds, std::uint64_t seed, Cutoff cutoffHz, Envelope envelope) {
    klipo::SeededRandom random(seed);
    const int n = int(seconds * rate);
    std::vector<float> out(std::size_t(n) * 2);
    double low = 0, lowest = 0;
    for (int i = 0; i < n; ++i) {
        double t = double(i) / n;
        double a = 1.0 - std::exp(-twoPi * cutoffHz(t) / rate);
        double white = random.nextUnit() * 2.0 - 1.0;
        low += a * (white - low);
        lowest += a * (low - lowest);  // two poles: a softer, airier hiss
        double v = lowest * envelope(t) * 2.2;
        // A slight left-to-right pan makes the sweep move.
        out[std::size_t(i) * 2] = float(v * (1.0 - 0.4 * t));
        out[std::size_t(i) * 2 + 1] = float(v * (0.6 + 0.4 * t));
    }
    return out;
}

std::vector<float> whoosh() {
    return filteredNoise(
        0.65, 0x57A0051ULL, [](double t) { return 300.0 + 3200.0 * std::sin(std::numbers::pi * t); },
        [](double t) { return std::pow(std::sin(std::numbers::pi * t), 2.0); });
}

std::vector<float> whip() {
    return filteredNoise(
        0.28, 0x3F1FULL, [](double t) { return 9000.0 * std::exp(-4.0 * t) + 600.0; },
        [](double t) { return std::min(1.0, t / 0.03) * std::exp(-7.0 * t); });
}

std::vector<float> ding() {
    const double seconds = 1.4;
    const int n = int(seconds * rate);
    std::vector<float> out(std::size_t(n) * 2);
    // A small bell: E6 and two inharmonic partials, each decaying at its own rate.
    const double partials[][3] = {{1318.5, 0.55, 3.2}, {1318.5 * 2.76, 0.22, 6.0}, {1318.5 * 5.40, 0.08, 11.0}};
    for (int i = 0; i < n; ++i) {
        double t = double(i) / rate;
        double attack = std::min(1.0, t / 0.002);
        double v = 0;
        for (const auto& p : partials) v += p[1] * std::exp(-p[2] * t) * std::sin(twoPi * p[0] * t);
        out[std::size_t(i) * 2] = out[std::size_t(i) * 2 + 1] = float(v * attack);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    try {
        std::filesystem::path folder(argv[1]);
        std::filesystem::create_directories(folder);
        klipo::writePcmWav(folder / "whoosh.wav", whoosh(), rate, 2);
        klipo::writePcmWav(folder / "whip.wav", whip(), rate, 2);
        klipo::writePcmWav(folder / "ding.wav", ding(), rate, 2);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
