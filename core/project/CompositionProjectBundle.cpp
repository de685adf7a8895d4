#include "core/project/CompositionProjectBundle.hpp"

#include <cerrno>
#include <string>

#include <fmt/format.h>
#include <system_error>

#include "core/project/CompositionBundleWriter.hpp"
#include "core/support/Failure.hpp"
#include "core/support/Files.hpp"
#include "core/support/JsonCoding.hpp"

namespace klipo {

namespace fs = std::filesystem;

namespace {

// "64 MiB"; a cap that is no whole number of MiB in bytes.
std::string sizeText(std::size_t bytes) {
    if (bytes % (std::size_t{1} << 20) == 0) return fmt::format("{} MiB", bytes >> 20);
    return fmt::format("{} bytes", bytes);
}

// The editor shows these; the file system's own words would not say what to do.
std::string readSpecBytes(const fs::path& path, std::size_t cap) {
    try {
        return readFile(path, cap);
    } catch (const fs::filesystem_error& error) {
        if (error.code().value() == EFBIG)
            throw Failure("The composition document " + path.string() + " is larger than " + sizeText(cap) + ".");
        if (error.code().value() == EISDIR || error.code().value() == ENODEV)
            throw Failure("The composition document " + path.string() + " is not a regular file.");
        throw;
    }
}

}  // namespace

fs::path CompositionProjectBundle::specURL(const fs::path& bundle) { return bundle / specName; }

fs::path CompositionProjectBundle::assetsURL(const fs::path& bundle) { return bundle / assetsDirName; }

bool CompositionProjectBundle::isBundle(const fs::path& url) {
    // "x.klipocomp/" names the folder x.klipocomp.
    const fs::path name = url.has_filename() ? url.filename() : url.parent_path().filename();
    if (name.extension() != fmt::format(".{}", pathExtension)) return false;
    std::error_code error;
    return fs::symlink_status(specURL(url), error).type() != fs::file_type::not_found && !error;
}

CompositionSpec CompositionProjectBundle::read(const fs::path& bundle, std::size_t maxBytes) {
    return decode<CompositionSpec>(readSpecBytes(specURL(bundle), maxBytes));
}

std::string CompositionProjectBundle::encodedSpec(const CompositionSpec& spec, std::size_t maxBytes) {
    // The pretty form takes about three times the bytes of the compact one,
    // nearly all of it indentation: a document of hundreds of thousands of
    // keyframes is written without it rather than written unopenable.
    const JsonEncoder pretty = JsonEncoder::bundle();
    const JsonNode document = JsonWriter::encode(spec);
    std::string text = document.dump(pretty.escapeSlashes);
    if (text.size() <= maxBytes) return text;
    text = document.dump(pretty.escapeSlashes, true);
    if (text.size() <= maxBytes) return text;
    throw Failure("The composition document would be larger than " + sizeText(maxBytes) +
                  " even without spacing, too large to be opened again.");
}

void CompositionProjectBundle::save(const CompositionSpec& spec, const fs::path& bundle, std::size_t maxBytes) {
    writeFileAtomically(specURL(bundle), encodedSpec(spec, maxBytes));
}

CompositionSpec CompositionProjectBundle::write(const CompositionSpec& spec, const std::optional<fs::path>& assetRoot,
                                                const fs::path& to) {
    return CompositionBundleWriter::write(spec, assetRoot, to);
}

}  // namespace klipo
