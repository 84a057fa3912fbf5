#pragma once

#include "VeskShellCore/capability/CapabilityContactsRecords.h"
#include "VeskShellCore/platform/ContactStore.h"
#include "VeskShellCore/platform/PrivacyConsentAuthority.h"
#include "VeskShellCore/system/Bundle.h"
#include "VeskShellCore/system/ShellDebugLogger.h"

#include <QCoro/QCoroTask>
#include <QLocale>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vesk {

// The name a contact is shown by: its formatted name, or "Unnamed Contact".
QString veskContactDisplayName(const StoreContact& contact);

// Searching and saving contacts for the assistant runtime, over a contact store opened
// afresh for every call. Input is checked before access, so a malformed request never asks
// the user anything; store work runs on a thread of its own. Call the operations on the
// consent authority's thread (the main thread) and keep the object alive until they finish.
class VeskContactsOperations {
public:
    static constexpr const char* errorDomain = "VeskContactsOperations";

    using OpenStore = std::function<std::shared_ptr<ContactStore>()>;

    // The user's contact folders, logging to `log`.
    static OpenStore defaultStore(std::function<void(const QString&)> log = &ShellDebugLogger::log);

    // The user's contact folders and the system locale by default; the locale is read afresh
    // for every search.
    explicit VeskContactsOperations(
        std::shared_ptr<PrivacyConsentAuthority> authority, OpenStore openStore = defaultStore(),
        std::function<QLocale()> currentLocale = [] { return QLocale::system(); });

    QCoro::Task<CapabilityContactsSearchResponse> searchContacts(QString query, Bundle bundle) const;
    QCoro::Task<CapabilityContactSaveResponse> saveContact(CapabilityContactSaveRequest request, Bundle bundle) const;

    // Passes when the user granted access; asks when nobody has decided yet; throws the
    // refusal otherwise.
    QCoro::Task<void> ensureContactAccess() const;

    // Case and accents folded away, lower case, trimmed: the form texts are matched in.
    static QString normalizeForMatching(const QString& text);
    // Every character that is a number in the Unicode sense, in order.
    static QString digitsOnly(const QString& text);
    // `query` is trimmed and not blank.
    static bool contactMatches(const StoreContact& contact, const QString& query);
    static CapabilityContactEntry contactPayload(const StoreContact& contact);
    static QString readableLabel(const std::optional<QString>& label);
    static QString nativeLabel(const QString& label, const QString& defaultLabel);
    // Given and family name of a new contact from its whole name.
    static void applyDisplayName(const QString& name, StoreContact& contact);
    static std::optional<LabeledValue<StorePostalAddress>> addressValue(const CapabilityContactAddress& address);

private:
    std::shared_ptr<PrivacyConsentAuthority> m_authority;
    OpenStore m_openStore;
    std::function<QLocale()> m_currentLocale;
};

} // namespace vesk
