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

// The editor shows these; the file system's own words would not say what to do.
std::string readSpecBytes(const fs::path& path, std::size_t cap) {
    try {
        return readFile(path, cap);
    } catch (const fs::filesystem_error& error) {
        if (error.code().value() == EFBIG)
            throw Failure("The composition document " + path.string() + " is larger than " +
                          std::to_string(cap >> 20) + " MiB.");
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

CompositionSpec CompositionProjectBundle::read(const fs::path& bundle) {
    return decode<CompositionSpec>(readSpecBytes(specURL(bundle), maxSpecBytes));
}

void CompositionProjectBundle::save(const CompositionSpec& spec, const fs::path& bundle) {
    writeFileAtomically(specURL(bundle), JsonEncoder::bundle().encode(spec));
}

CompositionSpec CompositionProjectBundle::write(const CompositionSpec& spec, const std::optional<fs::path>& assetRoot,
                                                const fs::path& to) {
    return CompositionBundleWriter::write(spec, assetRoot, to);
}

}  // namespace klipo
