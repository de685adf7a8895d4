#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace klipo {

// The projects the user opened lately, kept in the user's settings
// (organisation "Klipo") under "recentProjects": a list of [path, date]
// string lists, most recent first. Nothing is cached: every call reads the
// settings afresh, and a value that is not such a list reads as empty.
namespace RecentProjects {

struct Item {
    std::filesystem::path url;
    std::chrono::sys_seconds date;

    const std::filesystem::path& id() const { return url; }
    // The folder's name without its extension: Launch.klipocomp → Launch.
    std::string name() const;

    bool operator==(const Item&) const = default;
};

inline constexpr std::string_view settingsKey = "recentProjects";
inline constexpr std::size_t storedLimit = 10;
inline constexpr std::size_t listedLimit = 5;

// Records a project as opened at `now`: its standardised path moves to the
// front, and only the newest storedLimit entries stay.
void add(const std::filesystem::path& url,
         std::chrono::sys_seconds now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
// Up to listedLimit entries whose folder still exists, in stored order.
// Never rewrites the settings: vanished entries stay stored.
std::vector<Item> list();

// 0001-01-01T00:00:00Z, the date of an entry whose date does not parse.
std::chrono::sys_seconds distantPast();
// Internet date-time in UTC with whole seconds: "2025-03-14T09:26:53Z".
std::string internetDateTime(std::chrono::sys_seconds date);
// Strictly "YYYY-MM-DDTHH:MM:SS" then "Z" or "±HH:MM"; none otherwise.
std::optional<std::chrono::sys_seconds> parseInternetDateTime(std::string_view text);

}  // namespace RecentProjects

class RecentProjectsService {
public:
    virtual ~RecentProjectsService() = default;
    virtual void add(const std::filesystem::path& url) = 0;
    virtual std::vector<RecentProjects::Item> list() = 0;
};

class RecentProjectsServiceImpl final : public RecentProjectsService {
public:
    void add(const std::filesystem::path& url) override { RecentProjects::add(url); }
    std::vector<RecentProjects::Item> list() override { return RecentProjects::list(); }
};

}  // namespace klipo

template <>
struct std::hash<klipo::RecentProjects::Item> {
    std::size_t operator()(const klipo::RecentProjects::Item& item) const noexcept {
        const std::size_t url = std::filesystem::hash_value(item.url);
        return url ^ (std::hash<long long>{}(item.date.time_since_epoch().count()) + 0x9e3779b97f4a7c15ULL +
                      (url << 6) + (url >> 2));
    }
};
