/*
 * Runs one update check at a time, from the feed setting to the outcome it reports.
 * checkForUpdates() does nothing until start() has opened the gate; it then turns the setting into
 * an address, closes the gate and hands the address to the fetch function. The reply is parsed and
 * its version compared with the current one, and finish() opens the gate again and emits the
 * outcome. A missing or unusable address goes to finish() without a fetch.
 */
#include "editor/app/shell/Updater.hpp"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <memory>

#include "core/support/JsonNode.hpp"
#include "core/support/JsonReader.hpp"

namespace klipo {
namespace {

// A version shown to the user is plain, short text.
bool isPlainVersion(std::string_view text) {
    // An empty version or one over 32 bytes is refused, and so is a space, a line break or a
    // non-ASCII byte, before the text can reach message().
    if (text.empty() || text.size() > 32) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-' ||
              c == '+'))
            return false;
    return true;
}

UpdateOutcome failed(std::string detail) { return {UpdateOutcome::Kind::failed, {}, std::move(detail)}; }

}  // namespace

std::string UpdateOutcome::message(std::string_view currentVersion) const {
    const std::string current(currentVersion);
    switch (kind) {
        case Kind::upToDate: return "Klipo " + current + " is the newest version.";
        case Kind::available: return "Klipo " + version + " is available; you have " + current + ".";
        case Kind::noFeed: return "Klipo\u2019s updates come from your package manager.";
        case Kind::failed: return "Couldn\u2019t check for updates: " + detail;
    }
    return {};
}

Updater::Updater(QString feedSetting, Fetch fetch, std::string currentVersion, QObject* parent)
    : QObject(parent), feedSetting_(std::move(feedSetting)), fetch_(std::move(fetch)), current_(std::move(currentVersion)) {}

void Updater::start() {
    started_ = true;
    setCanCheck(true);
}

void Updater::checkForUpdates() {
    if (!canCheck_) return;
    if (feedSetting_.trimmed().isEmpty()) {
        finish({UpdateOutcome::Kind::noFeed, {}, {}});
        return;
    }
    const auto url = feedURL(feedSetting_);
    if (!url) {
        finish(failed("the update feed must be an https address."));
        return;
    }
    setCanCheck(false);
    // The reply may come after this object is gone: the QPointer is then null and the reply is
    // dropped. Without a body, the error text becomes the detail.
    fetch_(*url, [self = QPointer<Updater>(this)](std::optional<QByteArray> body, QString error) {
        if (!self) return;
        self->finish(body ? outcomeOf(*body, self->current_) : failed(error.toStdString()));
    });
}

void Updater::finish(const UpdateOutcome& outcome) {
    // The gate opens before the emit, so a slot on checked() can begin the next check directly.
    setCanCheck(started_);
    emit checked(outcome);
}

void Updater::setCanCheck(bool value) {
    if (canCheck_ == value) return;
    canCheck_ = value;
    emit canCheckForUpdatesChanged();
}

std::optional<QUrl> Updater::feedURL(const QString& setting) {
    const QUrl url(setting.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) return std::nullopt;
    return url;
}

UpdateOutcome Updater::outcomeOf(const QByteArray& body, std::string_view currentVersion) {
    // networkFetch() hands over at most feedCap + 1 bytes, so an overlong body arrives as 65,537
    // bytes and is refused here rather than parsed cut short.
    if (static_cast<std::size_t>(body.size()) > feedCap) return failed("the update feed is too large.");
    std::string version;
    try {
        const JsonNode root = JsonNode::parse(std::string_view(body.constData(), static_cast<std::size_t>(body.size())));
        JsonReader(root).required("version", version);
    } catch (const std::exception&) {
        return failed("the update feed is not readable.");
    }
    if (!isPlainVersion(version)) return failed("the update feed is not readable.");
    if (compareVersions(version, currentVersion) > 0) return {UpdateOutcome::Kind::available, version, {}};
    return {UpdateOutcome::Kind::upToDate, version, {}};
}

// Takes one field off the front of both texts per round until they differ or both are used up.
// 1.10 beats 1.9 because 10 and 9 are compared as numbers, and 1.2 equals 1.2.0 because a used-up
// text gives 0.
int Updater::compareVersions(std::string_view a, std::string_view b) {
    auto next = [](std::string_view& s) {
        unsigned long long value = 0;
        std::size_t i = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            value = value * 10 + static_cast<unsigned>(s[i] - '0');
            // Capping after each digit keeps the value from overflowing however many digits
            // follow; two fields above the cap compare as equal.
            if (value > 1'000'000'000ULL) value = 1'000'000'000ULL;
            ++i;
        }
        // Whatever follows the number in a field ("1-beta") does not count.
        while (i < s.size() && s[i] != '.') ++i;
        s.remove_prefix(i < s.size() ? i + 1 : i);
        return value;
    };
    while (!a.empty() || !b.empty()) {
        const auto x = next(a), y = next(b);
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

// The returned function keeps a reference to `network`, which has to outlive it.
Updater::Fetch Updater::networkFetch(QNetworkAccessManager& network) {
    return [&network](const QUrl& url, Reply reply) {
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        request.setTransferTimeout(static_cast<int>(feedTimeout.count()));
        QNetworkReply* pending = network.get(request);
        // Shared by the copies of `answer` in both handlers below, so the first answer wins.
        auto answered = std::make_shared<bool>(false);
        auto answer = [reply, answered](std::optional<QByteArray> body, QString error) {
            if (*answered) return;
            *answered = true;
            reply(std::move(body), std::move(error));
        };
        QObject::connect(pending, &QNetworkReply::downloadProgress, pending,
                         [pending, answer](qint64 received, qint64 total) {
                             // The total is -1 while the length is unknown, so the bytes received
                             // are checked as well.
                             if (received > static_cast<qint64>(feedCap) || total > static_cast<qint64>(feedCap)) {
                                 answer(std::nullopt, QStringLiteral("the update feed is too large."));
                                 // Aborting makes finished() fire with a cancel error. Having
                                 // answered already keeps the size as the reason, and that handler
                                 // still releases the reply.
                                 pending->abort();
                             }
                         });
        QObject::connect(pending, &QNetworkReply::finished, pending, [pending, answer] {
            pending->deleteLater();
            if (pending->error() != QNetworkReply::NoError) {
                answer(std::nullopt, pending->errorString() + QLatin1Char('.'));
                return;
            }
            if (pending->url().scheme() != QLatin1String("https")) {
                answer(std::nullopt, QStringLiteral("the update feed must be an https address."));
                return;
            }
            answer(pending->read(static_cast<qint64>(feedCap) + 1), {});
        });
    };
}

}  // namespace klipo
