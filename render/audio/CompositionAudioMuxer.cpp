/*
 * Builds the sound of a movie in two passes. insertAudio turns the music bed and cues into a
 * timeline with volume curves and notes what had to be left out; mux encodes that timeline into a
 * temporary file, then joins it with the finished video in the output. When the timeline stays
 * empty, mux returns before either pass. Files that turn out undecodable during the first pass are
 * added to the same list of sounds left out.
 */
#include "render/audio/CompositionAudioMuxer.hpp"

#include <sys/random.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <system_error>

#include "core/composition/CompositionAssetPath.hpp"
#include "core/support/Failure.hpp"
#include "core/support/HeldFiles.hpp"
#include "render/audio/AudioMixExportSession.hpp"
#include "render/audio/SoundCueLanes.hpp"
#include "render/image/UnreadableFiles.hpp"
#include "render/media/MediaProbe.hpp"

namespace klipo {

namespace fs = std::filesystem;

namespace {

// A document value that is negative or not a number counts as 0.
double nonNegative(double x) { return x >= 0 ? x : 0.0; }

// Compares in seconds, so the two times need not share a timescale.
MediaTime minTime(MediaTime a, MediaTime b) { return a.seconds() <= b.seconds() ? a : b; }

std::string randomUUID() {
    std::uint8_t b[16];
    std::size_t got = 0;
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop goes
    // on from where it got to until all 16 are filled.
    while (got < sizeof b) {
        ssize_t n = ::getrandom(b + got, sizeof b - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw Failure("No random numbers for a temporary name.");
        }
        got += std::size_t(n);
    }
    // The low four bits stay random, so 0xAB becomes 0x4B. Byte 8 below keeps its low six bits, so
    // 0xFF becomes 0xBF.
    b[6] = std::uint8_t((b[6] & 0x0F) | 0x40);  // version 4
    b[8] = std::uint8_t((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (int i = 0; i < 16; ++i) {
        // Dashes before these bytes give the usual groups of 8, 4, 4, 4 and 12 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += hex[b[i] >> 4];
        out += hex[b[i] & 15];
    }
    return out;
}

}  // namespace

fs::path CompositionAudioMuxer::resolve(const std::string& path, const std::optional<fs::path>& assetRoot) {
    return CompositionAssetPath::resolve(path, assetRoot);
}

HeldFile CompositionAudioMuxer::makeMixFile(const fs::path& folder) {
    // Only a name that is already taken is worth another try, with a fresh UUID; any other error
    // fails at once. Attempts 0 to 8 make nine tries in all.
    for (int attempt = 0;; ++attempt) {
        try {
            return HeldFile::create(folder / (".klipo-audio-mix-" + randomUUID() + ".m4a"));
        } catch (const fs::filesystem_error& error) {
            if (error.code() != std::errc::file_exists)
                throw Failure("Could not create the temporary audio mix file: " + error.code().message() + ".");
            if (attempt >= 8) throw Failure("Could not create the temporary audio mix file.");
        }
    }
}

bool CompositionAudioMuxer::insertAudio(const CompositionAudio& audio, AudioComposition& composition,
                                        const std::optional<fs::path>& assetRoot, double totalSec,
                                        std::vector<AudioMixInputParameters>& params,
                                        std::vector<SoundLeftOut>* leftOut) {
    using Kind = SoundLeftOut::Kind;
    // Lets the code below report without checking each time whether the caller wants the list.
    auto leave = [leftOut](SoundLeftOut sound) {
        if (leftOut) leftOut->push_back(std::move(sound));
    };
    bool musicInserted = false;
    if (audio.music && !audio.music->path.empty()) {
        const MusicBed& m = *audio.music;
        fs::path file = resolve(m.path, assetRoot);
        std::optional<MediaInfo> info;
        std::error_code ec;
        try {
            info = MediaProbe::read(file);
            if (!info->hasAudio) leave(SoundLeftOut::withoutSound(Kind::music, file));
        } catch (const Failure& failure) {
            // The bed is left out, as a missing one is; one that is there is
            // worth a line.
            reportUnreadableFile(file, "music", failure.what());
            // symlink_status does not follow links, so a link whose target is gone counts as
            // present and is listed as unreadable, not missing.
            leave(fs::exists(fs::symlink_status(file, ec)) ? SoundLeftOut::unreadable(Kind::music, file, failure.message())
                                                           : SoundLeftOut::missing(Kind::music, file));
        }
        AudioCompositionTrack* track = nullptr;
        if (info && info->hasAudio) track = composition.addAudioTrack();
        if (track) {
            MediaTime start = MediaTime::fromSeconds(nonNegative(m.startAtSec));
            MediaTime rest = MediaTime::fromSeconds(info->durationSec);
            // Subtracts raw values, which is right only while both times have the same timescale;
            // here both come from fromSeconds.
            rest.value -= start.value;
            // A 180 s file started at 30 s has 150 s left; under a 60 s movie, 60 s are used. A
            // start beyond the file's end makes `rest` negative, and the check below then leaves
            // the bed out.
            MediaTime length = minTime(rest, MediaTime::fromSeconds(nonNegative(totalSec)));
            if (length.seconds() > 0.01) {
                track->insertTimeRange(file, start, length, MediaTime{0, MediaTime::defaultTimescale});
                AudioMixInputParameters p{track->trackID, {}};
                float g = float(nonNegative(m.gain));
                double fadeIn = nonNegative(m.fadeInSec);
                if (fadeIn > 0.01)
                    p.volume.setVolumeRamp(0, g, MediaTime{0, 600}, MediaTime::fromSeconds(fadeIn));
                else
                    p.volume.setVolume(g, MediaTime{0, 600});
                double inserted = length.seconds();
                // The fade is placed back from the end of what was inserted: 3 s on a 10 s bed
                // runs from 7 s to 10 s. The cap keeps a fade longer than the bed from starting
                // before 0.
                double fadeOut = std::min(inserted, nonNegative(m.fadeOutSec));
                if (fadeOut > 0.01)
                    p.volume.setVolumeRamp(g, 0, MediaTime::fromSeconds(inserted - fadeOut), MediaTime::fromSeconds(fadeOut));
                params.push_back(std::move(p));
                musicInserted = true;
            }
        }
    }
    std::set<fs::path> missing;  // cues often repeat one sound
    // Finds a cue's file: a built-in sound comes first, then the path in the document. A missing
    // file gives nullopt and is listed once, however many cues name it.
    auto fileOf = [&](const SoundCue& cue) -> std::optional<fs::path> {
        if (auto file = SoundCueLanes::builtInFile(cue)) return file;
        fs::path p = resolve(cue.sound, assetRoot);
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(p, ec))) {
            if (missing.insert(p).second) leave(SoundLeftOut::missing(Kind::cue, p));
            return std::nullopt;
        }
        return p;
    };
    auto asIs = [](double t) { return t; };
    // Without a reason in `why`, the file could be read but holds no sound, which is listed as its
    // own case and not reported as unreadable.
    auto unreadable = [&](const fs::path& file, const std::optional<std::string>& why) {
        if (why) reportUnreadableFile(file, "sound", *why);
        leave(why ? SoundLeftOut::unreadable(Kind::cue, file, *why) : SoundLeftOut::withoutSound(Kind::cue, file));
    };
    // Kept as a statement of its own: written straight into the `||` below, it would be skipped
    // whenever music was inserted, and the cues would be lost.
    bool cuesInserted = SoundCueLanes::add(audio.cues, composition, totalSec, fileOf, asIs, params, unreadable).any;
    return musicInserted || cuesInserted;
}

MovieSound CompositionAudioMuxer::mux(const fs::path& visual, const CompositionAudio& audio,
                                      const std::optional<fs::path>& assetRoot, double totalSec, HeldFile& output,
                                      OutputContainer container, const Log& log, std::stop_token stop) {
    // A bare name such as "out.mp4" has no parent path, so the mix then goes into the current
    // folder.
    fs::path folder = output.path().has_parent_path() ? output.path().parent_path() : fs::path(".");
    HeldFile mix = makeMixFile(folder);

    MovieSound outcome;
    AudioComposition composition;
    std::vector<AudioMixInputParameters> params;
    const bool inserted = insertAudio(audio, composition, assetRoot, totalSec, params, &outcome.leftOut);
    if (!inserted) {
        // The movie stays as it is: moving it over the held output would
        // leave the hold on a file no name leads to.
        outcome.silent = true;
        if (log) log("• no playable audio — output stays silent");
        return outcome;
    }
    std::error_code ec;
    // Resolving both paths first catches one file spelled in two ways, such as through a link or
    // "..". Writing the output would otherwise destroy the video while it is being read.
    if (fs::weakly_canonical(visual, ec) == fs::weakly_canonical(output.path(), ec))
        throw Failure("The rendered visual file cannot also be the destination.");

    {
        // Has a block of its own, so the session is gone before the second pass opens the mix. Its
        // unreadable list is complete only after the export has finished, hence the loop after
        // klipoExport.
        AudioMixExportSession session(composition, params, stop);
        klipoExport(session, mix, ExportFileType::appleM4A);
        // Files that probed well but could not be decoded went in as silence.
        for (const auto& [file, why] : session.unreadable()) {
            // The mixer names only files, so the kind is found by comparing with the bed's
            // resolved path. A file used both as bed and as cue counts as music.
            const bool music = audio.music && file == resolve(audio.music->path, assetRoot);
            SoundLeftOut sound = SoundLeftOut::unreadable(music ? SoundLeftOut::Kind::music : SoundLeftOut::Kind::cue,
                                                          file, why);
            if (std::find(outcome.leftOut.begin(), outcome.leftOut.end(), sound) != outcome.leftOut.end()) continue;
            // Music goes to the front, keeping the order in which insertAudio lists sounds: the
            // bed before the cues.
            if (music)
                outcome.leftOut.insert(outcome.leftOut.begin(), std::move(sound));
            else
                outcome.leftOut.push_back(std::move(sound));
        }
    }
    // Checked before the second pass, so an unreadable or videoless movie fails with its own
    // message instead of a general export error.
    auto movie = MediaProbe::probe(visual);
    if (!movie) throw Failure("Could not read the rendered visual file.");
    if (!movie->hasVideo) throw Failure("The rendered visual file has no video track.");
    {
        PassthroughExportSession session(visual, mix.path(), stop);
        klipoExport(session, output,
                    container == OutputContainer::mov ? ExportFileType::quickTimeMovie : ExportFileType::mpeg4);
    }
    if (log) log("• muxed music/cues under the visual track");
    return outcome;
}

}  // namespace klipo
