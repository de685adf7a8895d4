#pragma once

#include <optional>
#include <string>

#include "core/composition/MarkRef.hpp"

namespace klipo {

// A clip and the part of it that plays. The file's second `trimStartSec` is
// shown when the layer starts and the clip then plays at normal speed. Its
// keys are written flat into the object that holds it (a device screen, a
// video payload), so it has no reader or writer of its own.
struct VideoClip {
    std::string path;  // absolute when it begins with "/", else under the asset root
    double trimStartSec = 0;
    std::optional<double> trimEndSec;  // none: to the end of the clip
    std::optional<MarkRef> trimStartMark;

    bool operator==(const VideoClip&) const = default;
};

}  // namespace klipo
