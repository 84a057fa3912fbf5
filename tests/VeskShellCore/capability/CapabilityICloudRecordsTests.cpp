/*
 * Checks the JSON mapping of the iCloud capability records: directory entries and the root, list,
 * stat, read, write, make-directory and export responses. Encoding cases fix which optional keys
 * appear, and that 64-bit sizes and times are written as exact integers. Refusal cases fix the
 * error kind and key path for unknown scope words, fractional or out-of-range numbers and missing
 * keys. Equality cases fix the two scope spellings and how sizes, scopes and Unicode paths
 * compare. fileStat and listObject give valid bases that single cases then alter.
 */
#include "VeskShellCore/capability/CapabilityICloudRecords.h"
#include "tests/support/RecordFixtures.h"

namespace vesk::testing {
namespace {

using Kind = DecodingError::Kind;

// Root path with spaces and tildes, so the encoded rootPath and path must keep these characters
// unescaped.
const char* const driveRoot = "/home/ana/Library/Mobile Documents/com~apple~CloudDocs";

// Stat of an existing file that stresses the numeric fields. sizeBytes is 2^53 + 1, which a double
// cannot hold, so it must be written as the exact integer. modifiedAtMs is -86400000, one day
// before the epoch in milliseconds, so negative times must be kept.
CapabilityICloudStatResponse fileStat()
{
    return {.brokerPath = "Vesk.app",
            .bundlePath = "/Applications/Vesk.app",
            .scope = CapabilityICloudScope::drive,
            .rootPath = driveRoot,
            .containerIdentifier = "com.apple.CloudDocs",
            .relativePath = "Notes/today.md",
            .path = QString::fromUtf8(driveRoot) + "/Notes/today.md",
            .exists = true,
            .isDirectory = false,
            .sizeBytes = 9007199254740993LL,
            .modifiedAtMs = -86400000,
            .detail = "Found the item."};
}

// Valid list response with one file entry, used as a base for the refusal cases. An entry that
// gives only name, relativePath and isDirectory is enough to decode.
QJsonObject listObject()
{
    QJsonObject response = parseObject(R"({"brokerPath": "Vesk.app", "scope": "drive", "containerIdentifier":
        "com.apple.CloudDocs", "rootPath": "/r", "documentsPath": "/r", "detail": "Listed."})");
    // The entries array is added after parsing, as a QJsonArray holding one parsed entry object.
    response.insert(u"entries"_qs, QJsonArray{parseObject(R"({"name": "a.txt", "relativePath": "a.txt",
        "isDirectory": false})")});
    return response;
}

// Replaces the entries of listObject() with a single given entry, so that a faulty entry is
// reported at entries[0].
QJsonObject listObjectWithEntry(const QJsonObject& entry)
{
    return with(listObject(), "entries", QJsonArray{entry});
}

INSTANTIATE_TEST_SUITE_P(
    ICloud, RecordEncoding,
    ::testing::Values(encodes("listing entry",
                              CapabilityICloudEntry{.name = "Notes", .relativePath = "Notes", .isDirectory = true},
                              R"({"name": "Notes", "relativePath": "Notes", "isDirectory": true})"),
                      encodes("entry with a large size and a time before 1970",
                              CapabilityICloudEntry{.name = "old.bin",
                                                    .relativePath = "Archive/old.bin",
                                                    .isDirectory = false,
                                                    .sizeBytes = 9007199254740993LL,
                                                    .modifiedAtMs = -86400000},
                              R"({"name": "old.bin", "relativePath": "Archive/old.bin", "isDirectory": false,
                    "sizeBytes": 9007199254740993, "modifiedAtMs": -86400000})"),
                      encodes("root",
                              CapabilityICloudRootResponse{.brokerPath = "Vesk.app",
                                                           .scope = CapabilityICloudScope::appDocuments,
                                                           .rootPath = "/c/Documents",
                                                           .containerIdentifier = "iCloud.com.vesk",
                                                           .containerPath = "/c",
                                                           .documentsPath = "/c/Documents",
                                                           .detail = "Resolved."},
                              R"({"brokerPath": "Vesk.app", "scope": "app_documents", "rootPath": "/c/Documents",
                    "containerIdentifier": "iCloud.com.vesk", "containerPath": "/c",
                    "documentsPath": "/c/Documents", "detail": "Resolved."})"),
                      encodes("empty root listing",
                              CapabilityICloudListResponse{.brokerPath = "Vesk.app",
                                                           .scope = CapabilityICloudScope::drive,
                                                           .rootPath = "/r",
                                                           .containerIdentifier = "com.apple.CloudDocs",
                                                           .documentsPath = "/r",
                                                           .entries = {},
                                                           .detail = "Listed."},
                              R"({"brokerPath": "Vesk.app", "scope": "drive", "rootPath": "/r",
                    "containerIdentifier": "com.apple.CloudDocs", "documentsPath": "/r", "entries": [],
                    "detail": "Listed."})"),
                      encodes("stat where nothing exists",
                              CapabilityICloudStatResponse{.brokerPath = "Vesk.app",
                                                           .scope = CapabilityICloudScope::drive,
                                                           .rootPath = "/r",
                                                           .containerIdentifier = "com.apple.CloudDocs",
                                                           .relativePath = "missing.txt",
                                                           .path = "/r/missing.txt",
                                                           .detail = "Nothing there."},
                              R"({"brokerPath": "Vesk.app", "scope": "drive", "rootPath": "/r",
                    "containerIdentifier": "com.apple.CloudDocs", "relativePath": "missing.txt",
                    "path": "/r/missing.txt", "exists": false, "isDirectory": false, "detail": "Nothing there."})"),
                      encodes("stat of a file", fileStat(),
                              R"({"brokerPath": "Vesk.app", "bundlePath": "/Applications/Vesk.app", "scope": "drive",
                    "rootPath": "/home/ana/Library/Mobile Documents/com~apple~CloudDocs",
                    "containerIdentifier": "com.apple.CloudDocs", "relativePath": "Notes/today.md",
                    "path": "/home/ana/Library/Mobile Documents/com~apple~CloudDocs/Notes/today.md",
                    "exists": true, "isDirectory": false, "sizeBytes": 9007199254740993,
                    "modifiedAtMs": -86400000, "detail": "Found the item."})"),
                      encodes("text read",
                              CapabilityICloudReadTextResponse{.brokerPath = "Vesk.app",
                                                               .scope = CapabilityICloudScope::drive,
                                                               .rootPath = "/r",
                                                               .containerIdentifier = "com.apple.CloudDocs",
                                                               .relativePath = "a.txt",
                                                               .path = "/r/a.txt",
                                                               .text = "h\u00e9",
                                                               .sizeBytes = 3,
                                                               .detail = "Read."},
                              R"({"brokerPath": "Vesk.app", "scope": "drive", "rootPath": "/r",
                    "containerIdentifier": "com.apple.CloudDocs", "relativePath": "a.txt", "path": "/r/a.txt",
                    "text": "h\u00e9", "sizeBytes": 3, "detail": "Read."})"),
                      encodes("text written",
                              CapabilityICloudWriteTextResponse{.brokerPath = "Vesk.app",
                                                                .scope = CapabilityICloudScope::drive,
                                                                .rootPath = "/r",
                                                                .containerIdentifier = "com.apple.CloudDocs",
                                                                .relativePath = "a.txt",
                                                                .path = "/r/a.txt",
                                                                .sizeBytes = 0,
                                                                .detail = "Written."},
                              R"({"brokerPath": "Vesk.app", "scope": "drive", "rootPath": "/r",
                    "containerIdentifier": "com.apple.CloudDocs", "relativePath": "a.txt", "path": "/r/a.txt",
                    "sizeBytes": 0, "detail": "Written."})"),
                      encodes("folder made",
                              CapabilityICloudMakeDirectoryResponse{.brokerPath = "Vesk.app",
                                                                    .scope = CapabilityICloudScope::appDocuments,
                                                                    .rootPath = "/r",
                                                                    .containerIdentifier = "iCloud.com.vesk",
                                                                    .relativePath = "New",
                                                                    .path = "/r/New",
                                                                    .detail = "Made."},
                              R"({"brokerPath": "Vesk.app", "scope": "app_documents", "rootPath": "/r",
                    "containerIdentifier": "iCloud.com.vesk", "relativePath": "New", "path": "/r/New",
                    "detail": "Made."})"),
                      encodes("empty folder exported",
                              CapabilityICloudExportResponse{.brokerPath = "Vesk.app",
                                                             .scope = CapabilityICloudScope::drive,
                                                             .rootPath = "/r",
                                                             .containerIdentifier = "com.apple.CloudDocs",
                                                             .relativePath = "Empty",
                                                             .sourcePath = "/r/Empty",
                                                             .exportedPath = "/tmp/Empty",
                                                             .isDirectory = true,
                                                             .itemCount = 0,
                                                             .detail = "Exported."},
                              R"({"brokerPath": "Vesk.app", "scope": "drive", "rootPath": "/r",
                    "containerIdentifier": "com.apple.CloudDocs", "relativePath": "Empty", "sourcePath": "/r/Empty",
                    "exportedPath": "/tmp/Empty", "isDirectory": true, "itemCount": 0, "detail": "Exported."})"),
                      encodes("file exported",
                              CapabilityICloudExportResponse{.brokerPath = "Vesk.app",
                                                             .scope = CapabilityICloudScope::drive,
                                                             .rootPath = "/r",
                                                             .containerIdentifier = "com.apple.CloudDocs",
                                                             .relativePath = "a.txt",
                                                             .sourcePath = "/r/a.txt",
                                                             .exportedPath = "/tmp/a.txt",
                                                             .sizeBytes = 12,
                                                             .detail = "Exported."},
                              R"({"brokerPath": "Vesk.app", "scope": "drive", "rootPath": "/r",
                    "containerIdentifier": "com.apple.CloudDocs", "relativePath": "a.txt", "sourcePath": "/r/a.txt",
                    "exportedPath": "/tmp/a.txt", "isDirectory": false, "sizeBytes": 12,
                    "detail": "Exported."})")),
    caseName<EncodingCase>);

// A scope word must match its raw spelling exactly, so both the case name "appDocuments" and
// "Drive" are corruptedData. Without brokerPath and with a bad scope, the error is missingKey
// brokerPath, so brokerPath is decoded first. A size of 1.5 and a time of 2^63, one past the
// signed 64-bit maximum, are corruptedData, while a size given as text is typeMismatch. The null
// exists case starts from fileStat().toJson(), so it also relies on the encoder.
INSTANTIATE_TEST_SUITE_P(
    ICloud, RecordRefusal,
    ::testing::Values(
        refuses<CapabilityICloudListResponse>("scope spelled as the case name",
                                              with(listObject(), "scope", "appDocuments"), Kind::corruptedData, "scope",
                                              "appDocuments"),
        refuses<CapabilityICloudListResponse>("scope with a capital letter", with(listObject(), "scope", "Drive"),
                                              Kind::corruptedData, "scope", "Drive"),
        refuses<CapabilityICloudListResponse>("without a scope", without(listObject(), "scope"), Kind::missingKey,
                                              "scope"),
        refuses<CapabilityICloudListResponse>("first failure in key order",
                                              with(without(listObject(), "brokerPath"), "scope", "cloud"),
                                              Kind::missingKey, "brokerPath"),
        refuses<CapabilityICloudListResponse>("fractional size",
                                              listObjectWithEntry(parseObject(R"({"name": "a", "relativePath": "a",
                "isDirectory": false, "sizeBytes": 1.5})")),
                                              Kind::corruptedData, "entries[0].sizeBytes"),
        refuses<CapabilityICloudListResponse>("time beyond 64 bits",
                                              listObjectWithEntry(parseObject(R"({"name": "a", "relativePath": "a",
                "isDirectory": false, "modifiedAtMs": 9223372036854775808})")),
                                              Kind::corruptedData, "entries[0].modifiedAtMs"),
        refuses<CapabilityICloudListResponse>("size as text",
                                              listObjectWithEntry(parseObject(R"({"name": "a", "relativePath": "a",
                "isDirectory": false, "sizeBytes": "10"})")),
                                              Kind::typeMismatch, "entries[0].sizeBytes"),
        refuses<CapabilityICloudStatResponse>("null exists flag", with(fileStat().toJson(), "exists", null()),
                                              Kind::missingValue, "exists"),
        refuses<CapabilityICloudReadTextResponse>(
            "read without its size",
            parseObject(R"({"brokerPath": "Vesk.app", "scope": "drive", "rootPath": "/r", "containerIdentifier": "c",
                        "relativePath": "a", "path": "/r/a", "text": "", "detail": "x"})"),
            Kind::missingKey, "sizeBytes")),
    caseName<RefusalCase>);

// spells ties each scope case to its raw word. Reading shows that 2^32 decodes into the 64-bit
// size, a null time reads as absent and an unknown key such as schemaVersion is ignored. Sizes
// compare as exact integers. An absent size differs from a size of 0. Names and paths compare by
// canonical equivalence.
INSTANTIATE_TEST_SUITE_P(
    ICloud, RecordEquality,
    ::testing::Values(
        spells(CapabilityICloudScope::drive, "drive"), spells(CapabilityICloudScope::appDocuments, "app_documents"),
        reads("size of 2^32 and null optionals",
              parseObject(R"({"name": "big.iso", "relativePath": "big.iso", "isDirectory": false,
                          "sizeBytes": 4294967296, "modifiedAtMs": null, "schemaVersion": 1})"),
              CapabilityICloudEntry{.name = "big.iso", .relativePath = "big.iso", .sizeBytes = 4294967296LL}),
        compares(
            "sizes one byte apart above 2^53", fileStat(),
            [] {
                CapabilityICloudStatResponse stat = fileStat();
                // 2^53, one below the size in fileStat(). The two would round to the same double,
                // so the expected false shows that sizes compare as integers.
                stat.sizeBytes = 9007199254740992LL;
                return stat;
            }(),
            false),
        compares("size absent and zero", CapabilityICloudEntry{.name = "a", .relativePath = "a"},
                 CapabilityICloudEntry{.name = "a", .relativePath = "a", .sizeBytes = 0}, false),
        compares(
            "another scope", fileStat(),
            [] {
                CapabilityICloudStatResponse stat = fileStat();
                // Changing only the scope must be enough to make the two stat responses differ.
                stat.scope = CapabilityICloudScope::appDocuments;
                return stat;
            }(),
            false),
        compares("path precomposed and decomposed",
                 CapabilityICloudEntry{.name = "Caf\u00e9", .relativePath = "Caf\u00e9"},
                 CapabilityICloudEntry{.name = "Cafe\u0301", .relativePath = "Cafe\u0301"}, true)),
    caseName<EqualityCase>);

} // namespace
} // namespace vesk::testing
