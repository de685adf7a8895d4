#include "render/preview/CompositionFrameSource.hpp"

namespace klipo {

CompositionFrameSource::CompositionFrameSource(std::shared_ptr<PreviewFrameDrawer> resolved, double totalSec, int fps,
                                               Size size)
    : resolved_(std::move(resolved)), totalSec_(totalSec), fps_(fps), size_(size) {}

}  // namespace klipo
