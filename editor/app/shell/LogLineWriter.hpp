#pragma once

namespace klipo {

// Qt's messages as the program's log lines: through
// LogLines::standardError(), which never keeps their writer waiting.
struct LogLineWriter {
    // From now on Qt's messages, every logging category's, go there as Qt
    // would write them (QT_MESSAGE_PATTERN holds).
    static void takeQtMessages();
};

}  // namespace klipo
