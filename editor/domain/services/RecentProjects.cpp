/*
 * Keeps the recent projects as a short list in the user's settings. Adding reads the stored list,
 * moves or inserts the project at the front, cuts the list and writes it back; listing reads it
 * and leaves out what no longer exists. Dates travel as text through the formatter and parser
 * here, which must agree with each other. The settings are the only shared state, and no lock
 * spans the read and the write.
 */
#include "editor/domain/services/RecentProjects.hpp"

#include <QSettings>
#include <QStringList>
#include <QVariant>

#include <fmt/format.h>


#include "editor/domain/services/PathComponents.hpp"

namespace klipo::RecentProjects {

namespace fs = std::filesystem;
using namespace std::chrono;

namespace {

using Entry = std::vector<std::string>;

QSettings userSettings() { return QSettings(QStringLiteral("Klipo"), QStringLiteral("Klipo")); }

QString key() { return QString::fromUtf8(settingsKey.data(), qsizetype(settingsKey.size())); }

// One entry, or none when the element is not a list of strings. Lists come
// back from the settings file as string lists, or as variant lists when
// another writer stored them so.
std::optional<Entry> entryFrom(const QVariant& element) {
    Entry entry;
    if (element.typeId() == QMetaType::QStringList) {
        for (const QString& s : element.toStringList()) entry.push_back(s.toStdString());
        return entry;
    }
    if (element.typeId() == QMetaType::QVariantList) {
        for (const QVariant& v : element.toList()) {
            // A single element that is no string rejects the entry as a whole.
            if (v.typeId() != QMetaType::QString) return std::nullopt;
            entry.push_back(v.toString().toStdString());
        }
        return entry;
    }
    return std::nullopt;
}

std::vector<Entry> readEntries(const QSettings& settings) {
    const QVariant stored = settings.value(key());
    if (stored.typeId() != QMetaType::QVariantList) return {};
    std::vector<Entry> entries;
    for (const QVariant& element : stored.toList()) {
        auto entry = entryFrom(element);
        // One malformed entry makes the whole list read as empty, not just that entry.
        if (!entry) return {};
        entries.push_back(std::move(*entry));
    }
    return entries;
}

void writeEntries(QSettings& settings, const std::vector<Entry>& entries) {
    QVariantList list;
    for (const Entry& entry : entries) {
        QStringList strings;
        for (const std::string& s : entry) strings.push_back(QString::fromStdString(s));
        // Each entry is stored as a string list inside a variant list, the shape readEntries looks
        // for.
        list.push_back(strings);
    }
    settings.setValue(key(), list);
}

// Reads exactly `digits` decimal digits at `pos`.
std::optional<int> digitsAt(std::string_view text, std::size_t pos, std::size_t digits) {
    // Checked first so that the loop never reads past the end of the text.
    if (pos + digits > text.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = pos; i < pos + digits; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

}  // namespace

std::string Item::name() const { return nameWithoutExtension(url); }

// The first day of year 1 sorts before any real opening date.
sys_seconds distantPast() { return sys_days(year{1} / January / 1); }

std::string internetDateTime(sys_seconds date) {
    // Rounds down, also before 1970, so the time of day is never negative: one second before the
    // epoch is 23:59:59 of the day before.
    const auto day = floor<days>(date);
    const year_month_day ymd(day);
    const hh_mm_ss<seconds> time(date - day);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", int(ymd.year()), unsigned(ymd.month()),
                       unsigned(ymd.day()), time.hours().count(), time.minutes().count(), time.seconds().count());
}

std::optional<sys_seconds> parseInternetDateTime(std::string_view text) {
    // 2025-03-14T09:26:53Z
    if (text.size() < 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':')
        return std::nullopt;
    auto y = digitsAt(text, 0, 4), mo = digitsAt(text, 5, 2), d = digitsAt(text, 8, 2);
    auto h = digitsAt(text, 11, 2), mi = digitsAt(text, 14, 2), s = digitsAt(text, 17, 2);
    if (!y || !mo || !d || !h || !mi || !s) return std::nullopt;
    const year_month_day ymd{year{*y}, month(unsigned(*mo)), day(unsigned(*d))};
    // Refuses days the calendar lacks, such as 30 February, as well as hour 24 and second 60.
    if (!ymd.ok() || *h > 23 || *mi > 59 || *s > 59) return std::nullopt;

    seconds offset{0};
    // The length check above leaves at least one character here; a fraction of a second would land
    // here too and is refused.
    const std::string_view zone = text.substr(19);
    if (zone != "Z") {
        if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':') return std::nullopt;
        auto oh = digitsAt(zone, 1, 2), om = digitsAt(zone, 4, 2);
        if (!oh || !om || *oh > 23 || *om > 59) return std::nullopt;
        offset = hours(*oh) + minutes(*om);
        if (zone[0] == '-') offset = -offset;
    }
    // The offset is subtracted to reach UTC: 11:26:53+02:00 becomes 09:26:53Z.
    return sys_days(ymd) + hours(*h) + minutes(*mi) + seconds(*s) - offset;
}

void add(const fs::path& url, sys_seconds now) {
    // Standardised before comparing, so that "/a/../b/" and "/b" count as one project.
    const std::string path = standardizedPath(url).string();
    QSettings settings = userSettings();
    std::vector<Entry> entries = readEntries(settings);
    // Removes the earlier entry of this path to avoid a duplicate; the check for empty entries
    // protects front().
    std::erase_if(entries, [&](const Entry& entry) { return !entry.empty() && entry.front() == path; });
    entries.insert(entries.begin(), Entry{path, internetDateTime(now)});
    // With ten others stored, the new entry makes eleven and the last one falls off.
    if (entries.size() > storedLimit) entries.resize(storedLimit);
    writeEntries(settings, entries);
}

std::vector<Item> list() {
    const QSettings settings = userSettings();
    std::vector<Item> items;
    for (const Entry& entry : readEntries(settings)) {
        // Counts the entries kept, so vanished projects use up none of the five places.
        if (items.size() == listedLimit) break;
        // An entry needs both a path and a date to be read below.
        if (entry.size() < 2) continue;
        std::error_code error;
        // With an error code given, a folder that cannot be examined is skipped instead of
        // throwing.
        if (!fs::exists(fs::path(entry[0]), error)) continue;
        items.push_back({fs::path(entry[0]), parseInternetDateTime(entry[1]).value_or(distantPast())});
    }
    return items;
}

}  // namespace klipo::RecentProjects
