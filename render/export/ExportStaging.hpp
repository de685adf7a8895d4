#pragma once

#include <filesystem>
#include <string_view>

namespace klipo {

// A private folder beside an export's destination for everything the export
// writes. The destination is touched only by `commit`, one rename on the
// same file system, so a failed export leaves an older file as it was and
// nothing behind: the folder goes with this object.
class ExportStaging {
public:
    // Throws Failure "Export failed: <destination> is a folder." for a folder
    // at the destination, or when no staging folder can be made there.
    explicit ExportStaging(const std::filesystem::path& destination);
    ~ExportStaging();
    ExportStaging(const ExportStaging&) = delete;
    ExportStaging& operator=(const ExportStaging&) = delete;

    // A path for `name` inside the staging folder.
    std::filesystem::path file(std::string_view name) const;
    // Moves `file` over the destination. Throws Failure "Export failed: …"
    // with the system's reason.
    void commit(const std::filesystem::path& file);

    const std::filesystem::path& folder() const { return folder_; }

private:
    std::filesystem::path destination_;
    std::filesystem::path folder_;
};

}  // namespace klipo
