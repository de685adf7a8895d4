#include "core/project/CompositionBundleWriter.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <set>
#include <string>
#include <system_error>

#include "core/project/CompositionProjectBundle.hpp"
#include "core/support/Failure.hpp"
#include "core/support/Files.hpp"

namespace klipo {

namespace fs = std::filesystem;

namespace {

const std::string assetsPrefix = "assets/";

[[noreturn]] void throwErrno(const char* what, const fs::path& a, const fs::path& b) {
    throw fs::filesystem_error(what, a, b, std::error_code(errno, std::generic_category()));
}

// Copies one regular file (a link is followed to its file) without reading it
// whole. The type is checked on the open descriptor, and opening without
// blocking keeps a FIFO from hanging the write. Fails when `to` exists.
void copyRegularFile(const fs::path& from, const fs::path& to, const std::string& written) {
    FileDescriptor source{::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (source.fd < 0) throwErrno("cannot open asset", from, to);
    struct stat info {};
    if (::fstat(source.fd, &info) != 0) throwErrno("cannot read asset", from, to);
    if (!S_ISREG(info.st_mode))
        throw Failure("Asset \"" + written + "\" (resolved to " + from.string() +
                      ") is not a regular file — only files are copied into a bundle.");
    // Back to blocking reads for a regular file.
    ::fcntl(source.fd, F_SETFL, ::fcntl(source.fd, F_GETFL) & ~O_NONBLOCK);

    FileDescriptor target{::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644)};
    if (target.fd < 0) throwErrno("cannot create asset copy", from, to);
    const auto fail = [&](const char* what) {
        const int saved = errno;
        std::error_code ignored;
        fs::remove(to, ignored);
        errno = saved;
        throwErrno(what, from, to);
    };
    bool kernelCopy = true;
    for (;;) {
        if (kernelCopy) {
            const ssize_t n = ::copy_file_range(source.fd, nullptr, target.fd, nullptr, std::size_t{1} << 30, 0);
            if (n > 0) continue;
            if (n == 0) break;
            if (errno == EINTR) continue;
            if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) fail("cannot copy asset");
            kernelCopy = false;  // fall back to plain reads from the current offset
        }
        char buffer[1 << 16];
        const ssize_t n = ::read(source.fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("cannot read asset");
        }
        if (n == 0) break;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(target.fd, buffer + done, static_cast<std::size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                fail("cannot write asset copy");
            }
            done += w;
        }
    }
    if (::fsync(target.fd) != 0) fail("cannot flush asset copy");
}

std::string sidecarName(const fs::path& clipName) {
    return fs::path(clipName).replace_extension(".timeline.json").filename().string();
}

class AssetCopier {
public:
    AssetCopier(std::optional<fs::path> assetRoot, fs::path staging)
        : assetRoot_(std::move(assetRoot)), staging_(std::move(staging)) {}

    fs::path resolve(const std::string& p) const {
        fs::path resolved;
        if (!p.empty() && p.front() == '/')
            resolved = p;
        else if (assetRoot_)
            resolved = *assetRoot_ / p;
        else
            resolved = fs::current_path() / p;
        return fs::absolute(resolved).lexically_normal();
    }

    bool exists(const std::string& p) const {
        std::error_code ec;
        return fs::exists(resolve(p), ec);
    }

    // Copies the file `p` names into staging once and gives its "assets/…"
    // path. A recording's name is chosen so that its sidecar name is free too,
    // and that name stays reserved for it even when it has no sidecar: two
    // recordings named alike never share one timeline.
    std::string rebase(const std::string& p, bool isRecording = false) {
        if (p.empty()) return p;
        const fs::path source = resolve(p);
        if (const auto known = table_.find(source.string()); known != table_.end()) {
            if (isRecording) reserveSidecar(known->second);
            return known->second;
        }
        std::error_code ec;
        if (!fs::exists(source, ec))
            throw Failure("Missing asset \"" + p + "\" (resolved to " + source.string() + ").");

        const fs::path original = source.filename();
        const std::string stem = original.stem().string();
        const std::string extension = original.extension().string();  // with its dot, or empty
        std::string name = original.string();
        for (std::size_t n = 2; used_.contains(name) || (isRecording && used_.contains(sidecarName(name))); ++n)
            name = stem + "-" + std::to_string(n) + extension;

        copyRegularFile(source, staging_ / name, p);
        used_.insert(name);
        std::string rewritten = assetsPrefix + name;
        table_.emplace(source.string(), rewritten);
        if (isRecording) reserveSidecar(rewritten);
        return rewritten;
    }

    // The recording's "<stem>.timeline.json", when there is one, travels
    // under the copy's stem. Never fails.
    void copySidecar(const std::string& oldPath, const std::string& newPath) {
        if (oldPath.empty()) return;
        const fs::path sidecar = resolve(oldPath).replace_extension(".timeline.json");
        std::error_code ec;
        if (!fs::is_regular_file(sidecar, ec)) return;
        const std::string name = sidecarName(fs::path(newPath).filename());
        // Only into the name reserved for this recording, and only once.
        const auto owner = sidecarOwners_.find(name);
        if (owner == sidecarOwners_.end() || owner->second != newPath || copiedSidecars_.contains(name)) return;
        copiedSidecars_.insert(name);
        try {
            copyRegularFile(sidecar, staging_ / name, sidecar.string());
        } catch (const std::exception&) {
            // A sidecar that cannot be copied only costs its marks.
        }
    }

private:
    std::optional<fs::path> assetRoot_;
    fs::path staging_;
    std::map<std::string, std::string> table_;  // normalised source → "assets/<name>"
    std::set<std::string> used_;                // names taken in staging, reserved sidecar names included
    std::map<std::string, std::string> sidecarOwners_;  // sidecar name → "assets/<recording>"
    std::set<std::string> copiedSidecars_;

    // A file first copied for another layer kind may find its sidecar name
    // taken; it then travels without a sidecar rather than with another's.
    void reserveSidecar(const std::string& rewritten) {
        const std::string name = sidecarName(fs::path(rewritten).filename());
        if (used_.insert(name).second) sidecarOwners_.emplace(name, rewritten);
    }
};

void rebaseFill(AssetCopier& copier, BackgroundFill& fill) {
    if (auto* image = std::get_if<BackgroundImage>(&fill.value); image && image->path && !image->path->empty())
        image->path = copier.rebase(*image->path);
}

bool isBuiltInSound(const std::string& sound) { return sfxSound(sound).has_value(); }

}  // namespace

CompositionSpec CompositionBundleWriter::write(const CompositionSpec& input, const std::optional<fs::path>& assetRoot,
                                               const fs::path& to) {
    fs::path bundle = fs::absolute(to).lexically_normal();
    if (!bundle.has_filename()) bundle = bundle.parent_path();
    if (bundle.extension() != "." + std::string(CompositionProjectBundle::pathExtension))
        bundle += "." + std::string(CompositionProjectBundle::pathExtension);

    const fs::path staging = bundle / stagingDirName;
    std::error_code ignored;
    fs::remove_all(staging, ignored);  // a leftover of an earlier failed write
    fs::create_directories(staging);

    CompositionSpec spec = input;
    AssetCopier copier(assetRoot ? std::optional<fs::path>(fs::absolute(*assetRoot)) : std::nullopt, staging);

    for (auto& [name, value] : spec.fonts)
        if (value.find('.') != std::string::npos) value = copier.rebase(value);
    rebaseFill(copier, spec.background);
    for (auto& scene : spec.scenes) {
        if (scene.background) rebaseFill(copier, *scene.background);
        for (auto& layer : scene.layers) {
            auto& content = layer.content.value;
            if (auto* text = std::get_if<TextContent>(&content)) {
                if (text->font && text->font->find('.') != std::string::npos && copier.exists(*text->font)) {
                    try {
                        text->font = copier.rebase(*text->font);
                    } catch (const std::exception&) {
                        // A font that cannot be copied falls back at render time.
                    }
                }
            } else if (auto* device = std::get_if<DeviceContent>(&content)) {
                if (auto* clip = std::get_if<VideoClip>(&device->screen.value)) {
                    const std::string old = clip->path;
                    clip->path = copier.rebase(old, true);
                    copier.copySidecar(old, clip->path);
                } else {
                    auto& still = std::get<ScreenSource::Still>(device->screen.value);
                    still.path = copier.rebase(still.path);
                }
                if (auto& frame = device->mockup.framePath; frame && !frame->empty()) frame = copier.rebase(*frame);
            } else if (auto* image = std::get_if<ImageContent>(&content)) {
                image->path = copier.rebase(image->path);
            } else if (auto* video = std::get_if<VideoContent>(&content)) {
                video->clip.path = copier.rebase(video->clip.path);
            } else if (auto* fill = std::get_if<BackgroundFill>(&content)) {
                rebaseFill(copier, *fill);
            }
        }
    }
    if (spec.audio) {
        if (auto& music = spec.audio->music; music && !music->path.empty()) music->path = copier.rebase(music->path);
        for (auto& cue : spec.audio->cues)
            if (!isBuiltInSound(cue.sound)) cue.sound = copier.rebase(cue.sound);
    }
    spec.assetRoot.reset();

    // Encoded before anything of the previous bundle is touched, as save
    // encodes it: a document too large to open again fails here.
    const std::string document = CompositionProjectBundle::encodedSpec(spec);

    const fs::path assets = CompositionProjectBundle::assetsURL(bundle);
    const fs::path replaced = bundle / replacedDirName;
    fs::remove_all(replaced, ignored);
    bool keptOld = false;
    if (fs::symlink_status(assets, ignored).type() != fs::file_type::not_found) {
        std::error_code moveError;
        fs::rename(assets, replaced, moveError);
        if (!moveError)
            keptOld = true;
        else
            fs::remove_all(assets, ignored);
    }
    const auto restoreOld = [&] {
        if (!keptOld) return;
        fs::remove_all(assets, ignored);
        fs::rename(replaced, assets, ignored);
    };

    std::error_code swapError;
    fs::rename(staging, assets, swapError);
    if (swapError) {
        restoreOld();
        throw fs::filesystem_error("cannot move the staged assets into place", staging, assets, swapError);
    }
    try {
        writeFileAtomically(CompositionProjectBundle::specURL(bundle), document);
    } catch (...) {
        restoreOld();
        throw;
    }
    fs::remove_all(replaced, ignored);
    return spec;
}

}  // namespace klipo
