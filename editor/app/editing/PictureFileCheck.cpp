#include "editor/app/editing/PictureFileCheck.hpp"

#include "render/image/ImageFile.hpp"

namespace klipo {

std::string PictureFileCheck::problem(const std::filesystem::path& file) {
    CompositionFileStamp stamp = CompositionFileStamp::of(file);
    if (checked_ == stamp) return problem_;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) {
        problem_.clear();
    } else {
        // A page is drawn tiny: whether it draws is all that is asked.
        ImageFile::Read read = ImageFile::read(file, ImageFile::DrawSize{1, 1});
        problem_ = read.raster ? std::string() : read.failure;
    }
    checked_ = std::move(stamp);
    return problem_;
}

}  // namespace klipo
