#pragma once

#include <QLoggingCategory>

namespace klipo {

// The preview timing lines in Qt's logging: category "klipo.scrub", info
// level, each line led by the category it was written under ("model" or
// "preview"). Off unless asked for, e.g. QT_LOGGING_RULES="klipo.scrub.info=true".
Q_DECLARE_LOGGING_CATEGORY(klipoScrub)

struct ScrubLogSink {
    // Makes ScrubLog's lines go there, for the rest of the process.
    static void install();
};

}  // namespace klipo
