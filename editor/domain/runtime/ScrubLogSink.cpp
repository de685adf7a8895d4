#include "editor/domain/runtime/ScrubLogSink.hpp"

#include "render/media/ScrubLog.hpp"

namespace klipo {

// A line per seek and per slow frame: kept quiet below warnings by default.
Q_LOGGING_CATEGORY(klipoScrub, "klipo.scrub", QtWarningMsg)

void ScrubLogSink::install() {
    ScrubLog::setSink([](std::string_view category, std::string_view line) {
        qCInfo(klipoScrub).noquote().nospace()
            << '[' << QString::fromUtf8(category.data(), qsizetype(category.size())) << "] "
            << QString::fromUtf8(line.data(), qsizetype(line.size()));
    });
}

}  // namespace klipo
