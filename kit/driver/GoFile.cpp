#include "kit/driver/GoFile.hpp"

#include <system_error>

#include "core/flow/Handshake.hpp"

namespace klipo {

GoFileInFolder::GoFileInFolder(std::optional<std::filesystem::path> documents) {
    if (documents) path_ = *documents / HandshakeFile::go;
}

bool GoFileInFolder::exists() const {
    if (!path_) return false;
    // Anything at the path counts; an unreadable folder counts as not yet.
    std::error_code error;
    return std::filesystem::exists(*path_, error);
}

}  // namespace klipo
