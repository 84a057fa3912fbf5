#pragma once

#include "VeskShellCore/capability/CapabilityVocabulary.h"
#include "VeskShellCore/system/FileAccess.h"

#include <QJsonObject>
#include <QProcessEnvironment>
#include <QString>

#include <memory>
#include <optional>

namespace vesk {

// What the user said about one privacy subject, as the ledger stores it. `unknown` stands for
// any word the ledger does not know (a newer program's, or a hand edit).
enum class PrivacyConsent {
    notDetermined,
    restricted,
    denied,
    authorized,
    writeOnly,
    unknown,
};

// The stored word of a consent ("not_determined", ... "write_only"); absent for `unknown`.
std::optional<QString> privacyConsentWord(PrivacyConsent consent);
// The consent a stored word stands for; `unknown` for any other word.
PrivacyConsent privacyConsentFromWord(const QString& word);

// The user's answers to privacy questions, shared by the application and the helper: one
// flat JSON object in "$XDG_CONFIG_HOME/vesk/privacy-consent.json" that maps a capability's
// wire text to its stored word. On Linux nothing stops a program of the same user from
// reading the data behind a subject: the ledger records consent and enforces nothing.
//
// Every query reads the file afresh, so a grant made in the application reaches a helper
// process at once. A file we cannot trust (owned by another account, or writable by group or
// others) counts as empty, as does one we cannot read or parse.
class PrivacyConsentLedger {
public:
    // $XDG_CONFIG_HOME (when absolute) or "<account home>/.config", then "vesk/privacy-consent.json".
    static QString defaultPath(const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

    explicit PrivacyConsentLedger(QString path = defaultPath(),
                                  std::shared_ptr<const FileAccess> files = std::make_shared<FileAccess>());

    // Full Disk Access and iCloud have no entry: the protected-location scan and the build's
    // set-up decide them.
    static bool isSubject(CapabilityKind kind);

    const QString& path() const noexcept { return m_path; }

    // A subject without an entry, and a kind that is no subject, are not determined.
    PrivacyConsent consent(CapabilityKind subject) const;

    // Stores the consent of one subject, keeping every other key of the file, in one atomic
    // write of an owner-only file in an owner-only folder. Throws Error when the kind is no
    // subject, the consent has no word, or the file cannot be written.
    void record(CapabilityKind subject, PrivacyConsent consent) const;

private:
    QJsonObject trustedEntries() const;

    QString m_path;
    std::shared_ptr<const FileAccess> m_files;
};

} // namespace vesk
