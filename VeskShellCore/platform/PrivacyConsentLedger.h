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
// process at once. A file we cannot trust counts as empty and is never written over: one in a
// folder that is not ours or that group or others may change, a link, anything but a regular
// file, a file owned by another account or writable by group or others, or one we cannot read
// or parse (its other answers would be lost).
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

    // Why the file is not trusted, as a sentence for the user; absent when it is trusted or
    // not there.
    std::optional<QString> distrust() const;

    // Stores the consent of one subject, keeping every other key of the file, in one atomic
    // write of an owner-only file in an owner-only folder, under a lock on the folder that
    // every writer takes, so two writers never lose an answer. Throws Error when the kind is
    // no subject, the consent has no word, the file is not trusted (it is left as it is and
    // the debug log says so), or it cannot be written.
    void record(CapabilityKind subject, PrivacyConsent consent) const;

private:
    struct Reading {
        QJsonObject entries;
        std::optional<QString> distrust;
    };
    Reading read() const;

    QString m_path;
    std::shared_ptr<const FileAccess> m_files;
};

} // namespace vesk
