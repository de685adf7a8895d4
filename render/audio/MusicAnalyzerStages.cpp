/*
 * Turns mono samples into tempo, beat phase, drop, loudness sections and onset times through free
 * functions whose one piece of shared state is the lock around FFTW planning. The novelty curve
 * from onsetNovelty, one value per 256-sample hop, is the input for tempo, phase, snapping and
 * onset picking, while loudness works on the samples themselves. Positions in the curve are frame
 * indices, often fractional, and become seconds through frameTime. beatCount and dropOnBeatGrid
 * work in seconds, on a grid given by its first beat and tempo.
 */
#include "render/audio/MusicAnalyzerStages.hpp"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <numbers>

namespace klipo::MusicAnalysis {

namespace {

constexpr double epsilon = std::numeric_limits<double>::epsilon();  // 2.220446049250313e−16

// FFTW's planner is not thread-safe; executing a plan is.
std::mutex& planLock() {
    // A function-local static is initialised once, even when several threads arrive here first.
    static std::mutex lock;
    return lock;
}

// An FFTW-aligned array: plans made for one array run on any other.
template <class T>
struct FftwArray {
    T* data;
    explicit FftwArray(std::size_t n) : data(static_cast<T*>(fftwf_malloc(sizeof(T) * n))) {}
    ~FftwArray() { fftwf_free(data); }
    FftwArray(const FftwArray&) = delete;
    FftwArray& operator=(const FftwArray&) = delete;
};

struct Plan {
    fftwf_plan plan = nullptr;
    Plan(float* in, fftwf_complex* out) {
        std::lock_guard lock(planLock());
        // FFTW_ESTIMATE chooses a plan without timing trial runs, so planning leaves the arrays
        // untouched and does not depend on how busy the machine is.
        plan = fftwf_plan_dft_r2c_1d(frameSize, in, out, FFTW_ESTIMATE);
    }
    ~Plan() {
        // Destroying a plan touches the planner's shared state too, so it needs the same lock as
        // creating one.
        std::lock_guard lock(planLock());
        if (plan) fftwf_destroy_plan(plan);
    }
    // A copy would destroy the same plan a second time.
    Plan(const Plan&) = delete;
    Plan& operator=(const Plan&) = delete;
};

// The vertex offset of the parabola through (−1, a), (0, b), (1, c),
// limited to half a step; none when the three points are (nearly) on a line.
std::optional<double> parabolaOffset(double a, double b, double c) {
    // d is the curvature. For a = 1, b = 3, c = 2 it is −3, and the offset is 0.5 · (1 − 2) / −3 ≈
    // 0.17, towards the higher neighbour c.
    double d = a - 2 * b + c;
    if (std::abs(d) <= epsilon) return std::nullopt;
    return std::clamp(0.5 * (a - c) / d, -0.5, 0.5);
}

// Index of the first maximum of v[lo…hi]; lo ≤ hi.
template <class Value>
long firstMaximum(const std::vector<Value>& v, long lo, long hi) {
    long best = lo;
    for (long i = lo + 1; i <= hi; ++i)
        if (v[std::size_t(i)] > v[std::size_t(best)]) best = i;
    return best;
}

// A bell curve over octaves: 125 BPM weighs 1, while 62.5 and 250 BPM, one octave away on either
// side, both weigh about 0.25.
double tempoWeight(double bpm) {
    double x = std::log2(bpm / 125) / 0.6;
    return std::exp(-0.5 * x * x);
}

}  // namespace

std::vector<double> onsetNovelty(std::span<const float> samples, double sampleRate) {
    // Besides refusing input without a full frame, this keeps the unsigned subtraction in the
    // frame count from wrapping round.
    if (samples.size() < std::size_t(frameSize)) return {};
    constexpr int bins = frameSize / 2;  // DC and 1…511; Nyquist dropped
    FftwArray<float> in(frameSize);
    FftwArray<fftwf_complex> out(bins + 1);
    if (!in.data || !out.data) return {};
    Plan plan(in.data, out.data);
    if (!plan.plan) return {};

    float window[frameSize];
    for (int m = 0; m < frameSize; ++m)
        window[m] = float(0.5 * (1 - std::cos(2 * std::numbers::pi * m / frameSize)));

    // Only full frames count: 1024 to 1279 samples give one frame, 1280 give two.
    std::size_t frames = (samples.size() - frameSize) / hopSize + 1;
    std::vector<double> novelty(frames, 0.0);
    std::vector<float> previous(bins), current(bins);
    // The packed real DFT the tuning was made with is twice FFTW's r2c; the
    // scale matters because it feeds the log compression.
    constexpr float magnitudeScale = 2.0f * 0.0048828125f;
    for (std::size_t i = 0; i < frames; ++i) {
        const float* frame = samples.data() + i * hopSize;
        for (int m = 0; m < frameSize; ++m) in.data[m] = frame[m] * window[m];
        fftwf_execute_dft_r2c(plan.plan, in.data, out.data);
        // The DC bin of a real signal has no imaginary part, so its absolute value is the
        // magnitude.
        current[0] = std::log1p(std::abs(out.data[0][0]) * magnitudeScale);
        for (int k = 1; k < bins; ++k) {
            float re = out.data[k][0], im = out.data[k][1];
            float magnitude = std::sqrt(re * re + im * im);
            current[std::size_t(k)] = std::log1p(magnitude * magnitudeScale);
        }
        // The first frame has nothing to be compared with and keeps novelty 0.
        if (i > 0) {
            double flux = 0;
            for (int k = 0; k < bins; ++k) {
                float rise = current[std::size_t(k)] - previous[std::size_t(k)];
                // Falling bins are ignored, so a note dying away does not cancel another one
                // starting.
                if (rise > 0) flux += rise;
            }
            novelty[i] = flux;
        }
        std::swap(previous, current);
    }

    // Remove the local mean so sustained loud passages don't read as onsets.
    long n = long(frames);
    // At 22050 Hz this is 34 frames, so h is 17 and the mean covers 35 frames centred on j.
    long w = std::max(std::lround(sampleRate * 0.4 / hopSize), 3L);
    long h = w / 2;
    // prefix[j] is the sum of the first j values, which makes the mean of a range one subtraction,
    // whatever its width.
    std::vector<double> prefix(frames + 1, 0.0);
    for (std::size_t j = 0; j < frames; ++j) prefix[j + 1] = prefix[j] + novelty[j];
    std::vector<double> result(frames);
    for (long j = 0; j < n; ++j) {
        // Near the ends the range shrinks, and the mean divides by the frames really in it.
        long lo = std::max(j - h, 0L), hi = std::min(j + h, n - 1);
        double mean = (prefix[std::size_t(hi + 1)] - prefix[std::size_t(lo)]) / double(hi - lo + 1);
        result[std::size_t(j)] = std::max(novelty[std::size_t(j)] - mean, 0.0);
    }
    return result;
}

CandidateChoice chooseCandidate(const std::vector<Candidate>& sorted) {
    if (sorted.empty()) return {};
    auto within = [](double bpm, double lo, double hi) { return bpm >= lo && bpm <= hi; };
    Candidate chosen = sorted.front();
    if (!within(chosen.bpm, 70, 180)) {
        // Only the best candidate inside the range gets a chance, since later ones score no
        // higher. With 190 BPM at 1.0 and 95 BPM at 0.85, 1.0 ≤ 1.0625 holds and 95 is chosen.
        for (const Candidate& c : sorted) {
            if (!within(c.bpm, 70, 180)) continue;
            if (sorted.front().total <= 1.25 * c.total) chosen = c;
            break;
        }
    }
    CandidateChoice choice{chosen.bpm, chosen.total, std::nullopt};
    // Only the best other tempo is tested. If an in-range tempo displaced the front one, that
    // front one scores at least as much as the choice and so becomes the alternative.
    for (const Candidate& c : sorted) {
        if (c.bpm == chosen.bpm) continue;
        if (c.total >= 0.75 * chosen.total) choice.alternativeBpm = c.bpm;
        break;
    }
    return choice;
}

std::optional<Tempo> estimateTempo(const std::vector<double>& novelty, double frameRate) {
    const long n = long(novelty.size());
    const double F = 60 * frameRate;  // frames per minute
    // Lag and tempo convert by F / x both ways. At 22050 Hz, F is about 5168, so the lags searched
    // run from 26 to 86 frames.
    const long shortest = std::max(long(std::ceil(F / 200)), 2L);
    const long longest = long(F / 60);
    // Three times the longest lag, plus a margin for peak search and refinement, is wanted; a
    // short curve lowers L instead, and one that cannot cover the longest lag gives no tempo.
    const long L = std::min(3 * longest + 3, n - 2);
    if (longest <= shortest || L <= longest) return std::nullopt;

    std::vector<double> acf(std::size_t(L + 1), 0.0);
    for (long k = 1; k <= L; ++k) {
        double dot = 0;
        const double* a = novelty.data();
        const double* b = novelty.data() + k;
        for (long i = 0; i < n - k; ++i) dot += a[i] * b[i];
        // Dividing by the number of products keeps long lags comparable with short ones, which
        // overlap over more frames.
        acf[std::size_t(k)] = dot / double(n - k);
    }
    // Linear interpolation between whole lags, 0 outside 1…L. At L itself there is no right
    // neighbour to read.
    auto acfAt = [&](double x) {
        if (x < 1 || x > double(L)) return 0.0;
        long i = long(x);
        if (i >= L) return acf[std::size_t(i)];
        double f = x - double(i);
        return (1 - f) * acf[std::size_t(i)] + f * acf[std::size_t(i + 1)];
    };
    // Staying within 2…L−1 guarantees that the peak has a neighbour on both sides for the
    // parabola.
    auto localPeak = [&](long c, long r) {
        long lo = std::max(c - r, 2L), hi = std::min(c + r, L - 1);
        if (lo > hi) return std::clamp(c, 2L, L - 1);
        return firstMaximum(acf, lo, hi);
    };
    auto refined = [&](long p) -> double {
        if (p < 2 || p >= L) return double(p);
        auto offset = parabolaOffset(acf[std::size_t(p - 1)], acf[std::size_t(p)], acf[std::size_t(p + 1)]);
        return offset ? double(p) + *offset : double(p);
    };

    long bestLag = -1;
    // Starting at 0 with a strict comparison means an all-zero autocorrelation leaves bestLag at
    // −1, and so no tempo.
    double bestScore = 0;
    for (long lag = shortest; lag <= longest; ++lag) {
        double score = tempoWeight(F / double(lag)) * acf[std::size_t(lag)];
        if (score > bestScore) {
            bestScore = score;
            bestLag = lag;
        }
    }
    if (bestLag < 0) return std::nullopt;
    double bpm0 = F / double(bestLag);

    std::vector<Candidate> candidates;
    // Autocorrelation easily confuses a tempo with its half or double, so all three compete, as
    // far as they lie in 60…200. From 150 BPM, 75 joins and 300 is dropped.
    for (double c : {bpm0, bpm0 / 2, 2 * bpm0}) {
        if (!(c >= 60 && c <= 200)) continue;
        double lag = F / c;
        // A true beat period also repeats at twice its lag, so the correlation there adds support
        // at half strength.
        candidates.push_back({c, tempoWeight(c) * acfAt(lag) + 0.5 * tempoWeight(c / 2) * acfAt(2 * lag)});
    }
    if (candidates.empty()) return std::nullopt;
    // Stable, so on equal totals the directly measured tempo stays ahead of its half and double.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.total > b.total; });
    CandidateChoice choice = chooseCandidate(candidates);

    double lag = refined(localPeak(std::lround(F / choice.bpm), 2));
    // A clear peak at two or three times the lag pins the period down more
    // finely than the lag itself.
    double threshold = 0.3 * acfAt(lag);
    // Three comes first because an error in the peak position is divided by the multiple. With lag
    // 43 the target is 129; a peak refined to 129.6 gives lag 43.2, moving the tempo from about
    // 120.2 to 119.6 BPM.
    for (int multiple : {3, 2}) {
        double target = lag * multiple;
        long k = std::lround(target);
        if (k < 2 || k >= L) continue;
        long p = localPeak(k, 2);
        if (acf[std::size_t(p)] < threshold) continue;
        double r = refined(p);
        if (std::abs(r - target) <= 2.5) {
            lag = r / multiple;
            break;
        }
    }
    Tempo tempo;
    tempo.bpm = F / lag;
    tempo.alternativeBpm = choice.alternativeBpm;

    double sum = 0;
    for (long l = shortest; l <= longest; ++l) sum += acf[std::size_t(l)];
    double mean = sum / double(longest - shortest + 1);
    // Confidence compares the correlation at the final lag with the average over the searched
    // lags: a ratio of 0.6 stays 0.6, and from 1 upwards it is 1.
    tempo.confidence = mean > 0 ? std::clamp(acfAt(F / tempo.bpm) / mean, 0.0, 1.0) : 0.0;
    return tempo;
}

double beatPhaseFrames(const std::vector<double>& novelty, double periodFrames) {
    const long n = long(novelty.size());
    // The negated tests also catch NaN, and a period below 2 frames or not shorter than the curve
    // gives phase 0.
    if (!(periodFrames >= 2) || !(double(n) > periodFrames)) return 0;
    double best = -1, bestPhase = 0;
    for (long step = 0;; ++step) {
        // The phase is computed from the step rather than summed up. A period of 43.2 frames tries
        // 173 phases, 0 to 43.0.
        double phase = 0.25 * double(step);
        if (!(phase < periodFrames)) break;
        double score = 0;
        for (double t = phase; t < double(n); t += periodFrames) {
            long k = std::lround(t);
            // t just below the end can round onto the frame after the last.
            if (k >= n) break;
            score += novelty[std::size_t(k)];
            // Half weight for both neighbours lets a beat that falls one frame beside its onset
            // still count.
            if (k > 0) score += 0.5 * novelty[std::size_t(k - 1)];
            if (k + 1 < n) score += 0.5 * novelty[std::size_t(k + 1)];
        }
        // The strict comparison keeps the earliest of equally good phases, so a flat zero curve
        // gives 0.
        if (score > best) {
            best = score;
            bestPhase = phase;
        }
    }
    return bestPhase;
}

double snapToNoveltyPeak(double phaseFrames, const std::vector<double>& novelty, double frameRate) {
    const long n = long(novelty.size());
    // About 3 frames either way at 22050 Hz, and at least one at low frame rates.
    long r = std::max(std::lround(frameRate * 0.035), 1L);
    long c = std::lround(phaseFrames);
    long lo = std::max(c - r, 0L), hi = std::min(c + r, n - 1);
    // Reached with an empty curve or a phase too far outside it; returning here also avoids
    // dividing by n = 0 below.
    if (lo > hi) return phaseFrames;
    long p = firstMaximum(novelty, lo, hi);
    double sum = 0;
    for (double v : novelty) sum += v;
    if (sum / double(n) >= novelty[std::size_t(p)]) return phaseFrames;
    // An end frame lacks one neighbour, so no parabola can be laid through it.
    if (p == 0 || p == n - 1) return double(p);
    auto offset = parabolaOffset(novelty[std::size_t(p - 1)], novelty[std::size_t(p)], novelty[std::size_t(p + 1)]);
    return offset ? double(p) + *offset : double(p);
}

Loudness loudness(std::span<const float> samples, double sampleRate) {
    const std::size_t window = std::size_t(sampleRate * 0.5);
    const std::size_t hop = std::size_t(sampleRate * 0.1);
    Loudness out;
    if (window == 0 || hop == 0 || samples.size() < window) return out;

    std::vector<double> db;
    for (std::size_t offset = 0; offset + window <= samples.size(); offset += hop) {
        double squares = 0;
        for (std::size_t i = 0; i < window; ++i) squares += double(samples[offset + i]) * samples[offset + i];
        double rms = std::sqrt(squares / double(window));
        // The −80 dB floor keeps digital silence finite; minus infinity would spoil the prefix
        // sums.
        db.push_back(rms > 0 ? std::max(20 * std::log10(rms), -80.0) : -80.0);
    }
    const long W = long(db.size());
    std::vector<double> prefix(db.size() + 1, 0.0);
    for (std::size_t j = 0; j < db.size(); ++j) prefix[j + 1] = prefix[j] + db[j];
    auto mean = [&](long from, long to) {  // db[from…to−1]
        return (prefix[std::size_t(to)] - prefix[std::size_t(from)]) / double(to - from);
    };
    // The time of a window is its centre: window 100 starts at 10 s and stands for 10.25 s.
    auto windowTime = [](long j) { return 0.1 * double(j) + 0.25; };

    // With so few windows there is hardly room for 2 s on both sides of a change, so the piece
    // becomes one section without a drop.
    if (W <= 40) {
        out.sections.push_back({0, mean(0, W)});
        return out;
    }

    std::vector<double> rise(db.size(), 0.0);
    // Mean level of the 20 windows from c on minus that of the 20 before. A jump from −30 to −20
    // dB gives 10 at the jump, enough for a drop.
    for (long c = 20; c <= W - 20; ++c) rise[std::size_t(c)] = mean(c, c + 20) - mean(c - 20, c);
    long dropWindow = firstMaximum(rise, 20, W - 20);
    if (rise[std::size_t(dropWindow)] > 6.0) out.dropSec = windowTime(dropWindow);

    // Sections use the smoothed curve, averaged from the raw rise so that no value feeds into the
    // next; the drop above uses the raw one.
    std::vector<double> smooth = rise;
    for (long j = 1; j <= W - 2; ++j)
        smooth[std::size_t(j)] = (rise[std::size_t(j - 1)] + rise[std::size_t(j)] + rise[std::size_t(j + 1)]) / 3;

    std::vector<long> boundaries, cluster;
    // Reduces a run of steep windows to one boundary, where the change, up or down, is largest.
    auto flushCluster = [&] {
        if (cluster.empty()) return;
        long best = cluster.front();
        for (long j : cluster)
            if (std::abs(smooth[std::size_t(j)]) > std::abs(smooth[std::size_t(best)])) best = j;
        boundaries.push_back(best);
        cluster.clear();
    };
    for (long j = 0; j < W; ++j) {
        if (!(std::abs(smooth[std::size_t(j)]) > 3.0)) continue;
        // A gap of 11 windows, 1.1 s, starts a new cluster: 50, 55 and 66 split before 66, while
        // 65 would still have joined.
        if (!cluster.empty() && j - cluster.back() >= 11) flushCluster();
        cluster.push_back(j);
    }
    // The last cluster has no later window to close it.
    flushCluster();

    std::vector<long> edges{0};
    for (long b : boundaries)
        if (b >= 1) edges.push_back(b);
    edges.push_back(W);
    for (std::size_t i = 0; i + 1 < edges.size(); ++i) {
        long a = edges[i], b = edges[i + 1];
        if (a >= b) continue;
        // The first section starts at 0, not at the centre of its window, so the sections cover
        // the music from its beginning.
        out.sections.push_back({a == 0 ? 0.0 : windowTime(a), mean(a, b)});
    }
    return out;
}

std::vector<double> pickOnsets(const std::vector<double>& novelty, double frameRate, double sampleRate) {
    if (novelty.empty()) return {};
    const long n = long(novelty.size());
    double sum = 0;
    for (double v : novelty) sum += v;
    double mean = sum / double(n);
    double squares = 0;
    for (double v : novelty) squares += (v - mean) * (v - mean);
    double threshold = mean + 1.5 * std::sqrt(squares / double(n));
    long r = std::lround(frameRate * 0.05);
    // About 4 frames at 22050 Hz; a low frame rate still compares with the direct neighbours.
    if (r < 2) r = 1;

    std::vector<double> onsets;
    for (long i = 0; i < n; ++i) {
        double v = novelty[std::size_t(i)];
        // Strictly above, so a constant curve, whose deviation is 0, has no onsets.
        if (!(v > threshold)) continue;
        bool peak = true;
        // Only a higher value within r frames rules a frame out; an equal one does not.
        for (long j = std::max(i - r, 0L); j <= std::min(i + r, n - 1) && peak; ++j)
            if (novelty[std::size_t(j)] > v) peak = false;
        if (peak) onsets.push_back(frameTime(double(i), sampleRate));
    }
    return onsets;
}

std::int64_t beatCount(double firstBeatSec, double bpm, double durationSec) {
    // The beat at 0 adds the 1: from 0.5 s at 120 BPM in 10 s of music, 9.5 / 0.5 = 19 gives 20
    // beats, the last exactly at the end.
    double k = std::floor((durationSec - firstBeatSec) / (60 / bpm)) + 1;
    if (!(k > 0)) return 0;
    return std::int64_t(k);
}

double dropOnBeatGrid(double dropSec, double firstBeatSec, double bpm, std::int64_t beatCount) {
    double period = 60 / bpm;
    // With the first beat at 0.5 s, 120 BPM and 20 beats, a drop at 10.3 s rounds to beat 20, is
    // limited to 19 and lands on 10.0 s.
    double b = std::round((dropSec - firstBeatSec) / period);
    if (!(b > 0)) b = 0;
    if (b > double(beatCount - 1)) b = double(beatCount - 1);
    return firstBeatSec + period * b;
}

}  // namespace klipo::MusicAnalysis
