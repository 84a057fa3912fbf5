/*
 * Checks GlintAppcast on feeds built from item fragments: which items parse keeps and which it
 * leaves out, how newestUpdate picks among the kept entries against the running build, which
 * documents parse refuses by throwing Error, and which addresses isAllowedURL accepts. The helpers
 * fill in an https archive, a length and a signature by default, so each item in a case changes
 * one field, and the entries that remain show which field made the others drop out.
 */
#include "VeskShellApp/update/GlintAppcast.h"
#include "VeskShellCore/base/Error.h"

#include <gtest/gtest.h>

using namespace vesk;

namespace {

// Base64 text of 64 equal bytes, the length of an Ed25519 signature; the first entry's signature
// is compared with the raw bytes, so parse keeps it decoded.
const QByteArray signature = QByteArray(64, '\x5a').toBase64();

// Wraps item fragments in an RSS channel that declares the glint namespace the item elements are
// written in.
QByteArray feedOf(const QByteArray& items)
{
    return R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:glint="urn:vesk:glint"><channel><title>Vesk</title>)"
           + items + "</channel></rss>";
}

// With the defaults an item is a signed https archive of 1234 bytes; the display version is "1."
// followed by the build, so build "120" reads as "1.120".
QByteArray item(const QByteArray& build, const QByteArray& extra = {},
                const QByteArray& url = "https://releases.example/Vesk.tar.gz", const QByteArray& length = "1234",
                const QByteArray& sig = signature)
{
    return "<item><title>Vesk</title><glint:displayVersion>1." + build + "</glint:displayVersion><glint:build>" + build
           + "</glint:build>" + extra + "<enclosure url=\"" + url + "\" length=\"" + length + "\" glint:ed25519=\""
           + sig + "\" type=\"application/gzip\"/></item>";
}

} // namespace

TEST(GlintAppcast, ReadsReleasesAndLeavesOutThoseItCannotTrust)
{
    // Ten items: 120 is sound with padded notes; 121 has notes on a custom scheme, 122 a plain
    // http archive, 123 length 0, 124 length "12x", one no build, 125 a file information address;
    // 126 is loopback http with a signature that is not base64; the last has no enclosure at all.
    const QList<GlintAppcastEntry> entries = GlintAppcast::parse(
        feedOf(item("120", "<glint:releaseNotesURL> https://releases.example/notes/120.html </glint:releaseNotesURL>")
               + item("121", "<glint:releaseNotesURL>vesk://auth/callback?code=1</glint:releaseNotesURL>")
               + item("122", {}, "http://releases.example/Vesk.tar.gz") + item("123", {}, "https://x.example/a", "0")
               + item("124", {}, "https://x.example/a", "12x") + item("", {})
               + item("125", "<glint:informationURL>file:///etc/passwd</glint:informationURL>")
               + item("126", {}, "http://127.0.0.1:8080/Vesk.tar.gz", "99", "not base64")
               + "<item><glint:displayVersion>2.0</glint:displayVersion><glint:build>200</glint:build>"
                 "<glint:informationURL>https://vesk.example/2</glint:informationURL></item>"));

    // Three are kept, in feed order: 120, 126 and the information-only 200.
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0].item.displayVersionString, "1.120");
    EXPECT_EQ(entries[0].item.versionString, "120");
    // The spaces around the notes address are trimmed before it is read.
    EXPECT_EQ(entries[0].item.releaseNotesURL, QUrl("https://releases.example/notes/120.html"));
    EXPECT_FALSE(entries[0].item.isInformationOnlyUpdate);
    EXPECT_EQ(entries[0].archiveURL, QUrl("https://releases.example/Vesk.tar.gz"));
    EXPECT_EQ(entries[0].archiveLength, 1234u);
    EXPECT_EQ(entries[0].signature, QByteArray(64, '\x5a'));
    // Unsigned releases stay, for the updater to refuse by name.
    EXPECT_EQ(entries[1].item.versionString, "126");
    EXPECT_TRUE(entries[1].signature.isEmpty());
    // An item with no enclosure but an information address becomes information-only and has no
    // archive.
    EXPECT_TRUE(entries[2].item.isInformationOnlyUpdate);
    EXPECT_EQ(entries[2].item.infoURL, QUrl("https://vesk.example/2"));
    EXPECT_FALSE(entries[2].archiveURL.has_value());
}

TEST(GlintAppcast, OffersTheNewestBuildOnlyWhenItIsNewer)
{
    // Builds 9, 10 and 9.5, in that order.
    const QList<GlintAppcastEntry> entries = GlintAppcast::parse(feedOf(item("9") + item("10") + item("9.5")));
    // Against 9.9 the pick is 10 and not 9.5, so builds are not compared as plain text, where
    // "9.5" would sort after "10".
    EXPECT_EQ(GlintAppcast::newestUpdate(entries, "9.9")->item.versionString, "10");
    // A build equal to the running one is no update, and neither is an older one.
    EXPECT_FALSE(GlintAppcast::newestUpdate(entries, "10").has_value());
    EXPECT_FALSE(GlintAppcast::newestUpdate(entries, "11").has_value());
    // No entries, no update.
    EXPECT_FALSE(GlintAppcast::newestUpdate({}, "1").has_value());
}

TEST(GlintAppcast, RefusesDocumentsThatAreNoFeed)
{
    // An HTML root, an rss element left open, text that is not XML and an empty document each
    // throw.
    for (const QByteArray& document :
         {QByteArray("<html><body/></html>"), QByteArray("<rss><channel>"), QByteArray("not xml"), QByteArray()}) {
        SCOPED_TRACE(document.toStdString());
        EXPECT_THROW(GlintAppcast::parse(document), Error);
    }
}

TEST(GlintAppcast, AllowsHttpsAndLoopbackHttpOnly)
{
    const struct {
        const char* url;
        bool allowed;
    } cases[] = {
        {"https://releases.example/a", true},
        {"http://127.0.0.1:9000/a", true},
        {"http://[::1]:9000/a", true},
        {"http://releases.example/a", false},
        {"http://localhost/a", false},
        {"http://127.0.0.2/a", false},
        {"vesk://auth/callback", false},
        {"file:///etc/passwd", false},
        {"https://user:pw@releases.example/a", false},
        {"https:///a", false},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.url);
        EXPECT_EQ(GlintAppcast::isAllowedURL(QUrl(QString::fromLatin1(entry.url))), entry.allowed);
    }
}
