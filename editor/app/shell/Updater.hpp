#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

class QNetworkAccessManager;

namespace klipo {

// What one update check found.
struct UpdateOutcome {
    enum class Kind { upToDate, available, noFeed, failed };
    Kind kind = Kind::failed;
    std::string version;  // the feed's, for upToDate and available
    std::string detail;   // why a check failed

    // The sentence the check shows.
    std::string message(std::string_view currentVersion) const;
    bool operator==(const UpdateOutcome&) const = default;
};

// Checks a JSON feed ({"version": "1.2.3"}) named by the setting
// "updateFeedURL" for a newer version. It only reads and reports: nothing is
// downloaded or run. With no feed, updates come from the package manager.
class Updater : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)
public:
    using Reply = std::function<void(std::optional<QByteArray> body, QString error)>;
    // Fetches a feed; the reply comes on the main thread, once.
    using Fetch = std::function<void(const QUrl& url, Reply reply)>;

    static constexpr std::string_view feedSettingKey = "updateFeedURL";
    static constexpr std::size_t feedCap = 64 * 1024;
    static constexpr std::chrono::milliseconds feedTimeout{10000};

    Updater(QString feedSetting, Fetch fetch, std::string currentVersion, QObject* parent = nullptr);

    bool canCheckForUpdates() const { return canCheck_; }
    // Lets checks begin (at launch).
    void start();
    // Ends in `checked`; ignored while a check is under way.
    void checkForUpdates();

    // The feed's address when the setting names an https one.
    static std::optional<QUrl> feedURL(const QString& setting);
    static UpdateOutcome outcomeOf(const QByteArray& body, std::string_view currentVersion);
    // Dotted numbers compared field by field; -1, 0 or 1.
    static int compareVersions(std::string_view a, std::string_view b);
    // The feed over the network: https only (also after redirects), at most
    // feedCap bytes, feedTimeout in all.
    static Fetch networkFetch(QNetworkAccessManager& network);

signals:
    void canCheckForUpdatesChanged();
    void checked(const klipo::UpdateOutcome& outcome);

private:
    void setCanCheck(bool value);
    void finish(const UpdateOutcome& outcome);

    QString feedSetting_;
    Fetch fetch_;
    std::string current_;
    bool started_ = false;
    bool canCheck_ = false;
};

}  // namespace klipo
