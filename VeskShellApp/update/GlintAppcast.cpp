/*
 * Reads the release feed with a streaming XML reader. Each item's glint elements and enclosure
 * attributes are gathered as raw text into a RawItem, which becomes an entry at the item's end
 * tag. The newest entry above the running build is then picked. entryFrom applies the per-item
 * rules and drops a whole item rather than a single field. isAllowedURL is the one link rule for
 * the feed and all of its links.
 */
#include "VeskShellApp/update/GlintAppcast.h"

#include "VeskShellApp/update/ReleaseVersionOrder.h"
#include "VeskShellCore/base/Error.h"
#include "VeskShellCore/base/Text.h"
#include "VeskShellCore/update/ReleaseArchiveSignature.h"

#include <QHostAddress>
#include <QXmlStreamReader>

namespace vesk::GlintAppcast {

namespace {

// What one <item> said, before the rules are applied.
struct RawItem {
    QString displayVersion;
    QString build;
    QString informationURL;
    QString releaseNotesURL;
    bool hasEnclosure = false;
    QString enclosureURL;
    QString enclosureLength;
    QString enclosureSignature;
};

// Strict parsing refuses a text with a space or another stray character before the scheme and host
// rule is applied.
std::optional<QUrl> allowedURL(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || !isAllowedURL(url))
        return std::nullopt;
    return url;
}

std::optional<GlintAppcastEntry> entryFrom(const RawItem& raw)
{
    GlintAppcastEntry entry;
    entry.item.displayVersionString = text::trimmed(raw.displayVersion);
    entry.item.versionString = text::trimmed(raw.build);
    if (entry.item.displayVersionString.isEmpty() || entry.item.versionString.isEmpty())
        return std::nullopt;
    // A link we would not open leaves the whole release out, not just the link.
    if (const auto text = text::trimmedOrAbsent(raw.releaseNotesURL)) {
        entry.item.releaseNotesURL = allowedURL(*text);
        if (!entry.item.releaseNotesURL)
            return std::nullopt;
    }
    if (const auto text = text::trimmedOrAbsent(raw.informationURL)) {
        entry.item.infoURL = allowedURL(*text);
        if (!entry.item.infoURL)
            return std::nullopt;
        // An information link makes the release information-only even when it also has an
        // enclosure. Only an item without an enclosure returns here; with one, the enclosure must
        // still pass or the item is dropped.
        entry.item.isInformationOnlyUpdate = true;
        if (!raw.hasEnclosure)
            return entry;
    }
    if (!raw.hasEnclosure)
        return std::nullopt;
    entry.archiveURL = allowedURL(text::trimmed(raw.enclosureURL));
    bool lengthValid = false;
    // A text that is not a whole number clears lengthValid. The size limit is applied later, when
    // a download starts.
    entry.archiveLength = raw.enclosureLength.trimmed().toULongLong(&lengthValid);
    if (!entry.archiveURL || !lengthValid || entry.archiveLength == 0)
        return std::nullopt;
    // A release without a well-formed signature is still the newest one: the updater refuses
    // it before downloading, rather than quietly offering an older one.
    entry.signature = ReleaseArchiveSignature::decodeStrictBase64(raw.enclosureSignature.trimmed().toLatin1(),
                                                                  ReleaseArchiveSignature::signatureLength)
                          .value_or(QByteArray());
    // This is taken from the text alone, so a given but undecodable signature leaves signature
    // empty while this is true. That lets the refusal name the right reason.
    entry.signatureGiven = !raw.enclosureSignature.trimmed().isEmpty();
    return entry;
}

} // namespace

bool isAllowedURL(const QUrl& url)
{
    // User info is refused outright, so a link cannot carry a user name or password to a host.
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;
    if (url.scheme() == u"https")
        return true;
    if (url.scheme() != u"http")
        return false;
    const QHostAddress host(url.host());
    return host == QHostAddress(QHostAddress::LocalHost) || host == QHostAddress(QHostAddress::LocalHostIPv6);
}

QList<GlintAppcastEntry> parse(const QByteArray& feed, QStringList* leftOutBuilds)
{
    QXmlStreamReader reader(feed);
    QList<GlintAppcastEntry> entries;
    bool sawRss = false;
    std::optional<RawItem> item;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            const QStringView name = reader.name();
            const bool ours = reader.namespaceUri() == glintNamespace;
            // The first element of the document decides: anything but an rss root without a
            // namespace throws at once.
            if (!sawRss) {
                if (name != u"rss" || !reader.namespaceUri().isEmpty())
                    throw Error(QStringLiteral("The update feed is not an RSS feed."));
                sawRss = true;
            } else if (name == u"item" && reader.namespaceUri().isEmpty()) {
                // A new item tag starts from empty fields, replacing any unfinished item.
                item.emplace();
            } else if (item && ours && name == u"displayVersion") {
                // readElementText reads up to the end tag. A child element inside raises a reader
                // error, which makes the whole feed fail after the loop.
                item->displayVersion = reader.readElementText();
            } else if (item && ours && name == u"build") {
                item->build = reader.readElementText();
            } else if (item && ours && name == u"informationURL") {
                item->informationURL = reader.readElementText();
            } else if (item && ours && name == u"releaseNotesURL") {
                item->releaseNotesURL = reader.readElementText();
            } else if (item && name == u"enclosure" && reader.namespaceUri().isEmpty()) {
                const QXmlStreamAttributes attributes = reader.attributes();
                item->hasEnclosure = true;
                item->enclosureURL = attributes.value(QStringLiteral("url")).toString();
                item->enclosureLength = attributes.value(QStringLiteral("length")).toString();
                item->enclosureSignature
                    = attributes.value(glintNamespace.toString(), QStringLiteral("ed25519")).toString();
            }
        } else if (reader.isEndElement() && reader.name() == u"item" && item) {
            // A dropped item reports its trimmed build, when it has one, so the caller can tell a
            // newer release it could not use from no newer release at all.
            if (auto entry = entryFrom(*item))
                entries.append(std::move(*entry));
            else if (leftOutBuilds && !text::trimmed(item->build).isEmpty())
                leftOutBuilds->append(text::trimmed(item->build));
            item.reset();
        }
    }
    // A reader error anywhere, even after good items, discards all of them.
    if (reader.hasError() || !sawRss)
        throw Error(QStringLiteral("The update feed could not be read."));
    return entries;
}

std::optional<GlintAppcastEntry> newestUpdate(const QList<GlintAppcastEntry>& entries, const QString& runningBuild)
{
    const GlintAppcastEntry* newest = nullptr;
    for (const GlintAppcastEntry& entry : entries) {
        // The comparison is strictly greater, so among equal builds the first in feed order wins.
        // The winner must also be strictly newer than runningBuild, and an empty list gives none.
        if (!newest || compareReleaseVersions(entry.item.versionString, newest->item.versionString) > 0)
            newest = &entry;
    }
    if (!newest || compareReleaseVersions(newest->item.versionString, runningBuild) <= 0)
        return std::nullopt;
    return *newest;
}

} // namespace vesk::GlintAppcast
