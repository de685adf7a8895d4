#pragma once

#include <filesystem>
#include <optional>

namespace klipo {

// Where a file dialog opens: in the folder the user last chose a file in
// with it, else in the given default (the open composition's folder). A
// folder that has gone counts as none; with none the dialog keeps its own.
class ChooserFolder {
public:
    std::optional<std::filesystem::path> start(const std::optional<std::filesystem::path>& fallback) const;
    // Remembers the folder of a chosen file.
    void chose(const std::filesystem::path& file);

    // The folder holding a composition bundle; none without one.
    static std::optional<std::filesystem::path> compositionFolder(const std::optional<std::filesystem::path>& bundle);

    // Kept for the session: the export save panel's, and the one the
    // inspector's file fields share.
    static ChooserFolder& exports();
    static ChooserFolder& files();

private:
    std::optional<std::filesystem::path> last_;
};

}  // namespace klipo
