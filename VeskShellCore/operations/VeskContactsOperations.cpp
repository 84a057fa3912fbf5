/*
 * Searches and saves contacts for the assistant runtime in two phases: an access check through the
 * consent authority on the caller's thread, then store work on a detached thread via
 * `runDetached`. Search tests each contact with `contactMatches`, which compares texts in the
 * accent- and case-folded form from `normalizeForMatching` and phone numbers by their digits
 * alone. The matches are sorted by the locale from `m_currentLocale`. Saving either updates the
 * target contact or builds a new one, running the same `apply` lambda in both cases. Each call
 * opens its own store through `m_openStore`.
 */
#include "VeskShellCore/operations/VeskContactsOperations.h"

#include "VeskShellCore/base/DetachedTask.h"
#include "VeskShellCore/base/PlatformError.h"
#include "VeskShellCore/base/Text.h"
#include "VeskShellCore/operations/CapabilityResultHead.h"
#include "VeskShellCore/platform/VdirContactStore.h"

#include <QCollator>
#include <QCoro/QCoroFuture>

#include <algorithm>

namespace vesk {

namespace {

// Shared by both operations, with codes 400 for bad input, 403 for refused or restricted access
// and 500 for an unknown consent state.
PlatformError contactsError(const QString& description, qint64 code)
{
    return PlatformError(QString::fromLatin1(VeskContactsOperations::errorDomain), code, description);
}

const QString deniedSentence
    = QStringLiteral("Contacts access was denied for Vesk. Enable Contacts access in System Settings and try again.");

// An absent text stays absent, and a present one goes through `text::trimmedOrAbsent`.
std::optional<QString> normalizeOptional(const std::optional<QString>& text)
{
    return text ? text::trimmedOrAbsent(*text) : std::nullopt;
}

// Only `text` is normalized here, so callers must pass a query that has already been normalized,
// once per check.
bool normalizedContains(const QString& text, const QString& normalizedQuery)
{
    return VeskContactsOperations::normalizeForMatching(text).contains(normalizedQuery);
}

// Walks `text` code point by code point.
template <class Visit>
void forEachCodePoint(const QString& text, Visit visit)
{
    // A valid surrogate pair becomes one code point, and the index skips its second unit. A lone
    // surrogate is visited as its own unit value.
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t codePoint = text[i].unicode();
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            codePoint = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        visit(codePoint);
    }
}

// Reverses `forEachCodePoint`: code points above U+FFFF are written back as a surrogate pair.
void appendCodePoint(QString& text, char32_t codePoint)
{
    if (QChar::requiresSurrogates(codePoint)) {
        text.append(QChar::highSurrogate(codePoint));
        text.append(QChar::lowSurrogate(codePoint));
    } else {
        text.append(QChar(static_cast<char16_t>(codePoint)));
    }
}

} // namespace

QString veskContactDisplayName(const StoreContact& contact)
{
    const QString name = contactFormattedName(contact);
    return name.isEmpty() ? QStringLiteral("Unnamed Contact") : name;
}

VeskContactsOperations::VeskContactsOperations(std::shared_ptr<PrivacyConsentAuthority> authority, OpenStore openStore,
                                               std::function<QLocale()> currentLocale)
    : m_authority(std::move(authority)), m_openStore(std::move(openStore)), m_currentLocale(std::move(currentLocale))
{}

VeskContactsOperations::OpenStore VeskContactsOperations::defaultStore(std::function<void(const QString&)> log)
{
    return [log] { return std::make_shared<VdirContactStore>(VdirContactStore::defaultRoot(), log); };
}

// ---- Access ----

QCoro::Task<void> VeskContactsOperations::ensureContactAccess() const
{
    // Only `notDetermined` asks the user. A refusal after asking throws the same 403 sentence as a
    // stored denial.
    switch (m_authority->status(CapabilityKind::contacts)) {
    case PrivacyConsent::authorized: co_return;
    case PrivacyConsent::notDetermined: {
        const bool granted = co_await m_authority->requestAccess(CapabilityKind::contacts);
        if (granted)
            co_return;
        throw contactsError(deniedSentence, 403);
    }
    case PrivacyConsent::denied: throw contactsError(deniedSentence, 403);
    case PrivacyConsent::restricted:
        throw contactsError(QStringLiteral("Contacts access is restricted by macOS or device policy."), 403);
    // Any consent value not named above is treated as a fault of the authority and reported as
    // 500.
    default: throw contactsError(QStringLiteral("Contacts authorization returned an unknown state."), 500);
    }
}

// ---- Texts ----

QString VeskContactsOperations::normalizeForMatching(const QString& text)
{
    // NFD splits an accented letter into its base and combining marks, and dropping the
    // non-spacing marks keeps the base. For example, "Café " decomposes into "Cafe" plus U+0301,
    // keeps "Cafe ", and returns "cafe".
    QString folded;
    folded.reserve(text.size());
    forEachCodePoint(text.normalized(QString::NormalizationForm_D), [&](char32_t codePoint) {
        if (QChar::category(codePoint) != QChar::Mark_NonSpacing)
            appendCodePoint(folded, codePoint);
    });
    // Trimming happens after folding, so inner spacing is kept as it is.
    return text::trimmed(folded.toCaseFolded().toLower());
}

QString VeskContactsOperations::digitsOnly(const QString& text)
{
    QString digits;
    // `QChar::isNumber` also accepts non-ASCII digits such as Arabic-Indic ones. For example, "+1
    // (555) 010-2000" gives "15550102000".
    forEachCodePoint(text, [&](char32_t codePoint) {
        if (QChar::isNumber(codePoint))
            appendCodePoint(digits, codePoint);
    });
    return digits;
}

bool VeskContactsOperations::contactMatches(const StoreContact& contact, const QString& query)
{
    // A query that folds to nothing, such as one made only of combining marks, matches no contact.
    const QString normalizedQuery = normalizeForMatching(query);
    if (normalizedQuery.isEmpty())
        return false;
    // The digits come from the raw trimmed query, not the folded form.
    const QString queryDigits = digitsOnly(text::trimmed(query));
    // The first field that contains the query ends the search with a match. Empty fields never
    // match, because the normalized query is not blank.
    for (const QString& field : {veskContactDisplayName(contact), contact.nickname, contact.organizationName,
                                 contact.jobTitle, contact.departmentName}) {
        if (normalizedContains(field, normalizedQuery))
            return true;
    }
    for (const LabeledValue<QString>& email : contact.emailAddresses) {
        if (normalizedContains(email.value, normalizedQuery))
            return true;
    }
    for (const LabeledValue<QString>& phone : contact.phoneNumbers) {
        if (normalizedContains(phone.value, normalizedQuery))
            return true;
        // Compares digits only, so "555 0100" matches a stored "(555) 010-0100". A query with no
        // digits skips this test.
        if (!queryDigits.isEmpty() && digitsOnly(phone.value).contains(queryDigits))
            return true;
    }
    for (const LabeledValue<StorePostalAddress>& address : contact.postalAddresses) {
        // An address is matched through its formatted mailing text, not its separate parts.
        if (normalizedContains(mailingAddress(address.value), normalizedQuery))
            return true;
    }
    return false;
}

QString VeskContactsOperations::readableLabel(const std::optional<QString>& label)
{
    // An absent or blank label reads as `ContactLabel::other`.
    const QString trimmed = text::trimmed(label.value_or(QString()));
    return trimmed.isEmpty() ? QString::fromLatin1(ContactLabel::other) : trimmed;
}

QString VeskContactsOperations::nativeLabel(const QString& label, const QString& defaultLabel)
{
    // Matching on the folded form lets " Mobile " or "CELL" map to the mobile label. Any other
    // label that is not blank is kept trimmed with its case unchanged, and a blank label takes
    // `defaultLabel`.
    const QString key = normalizeForMatching(label);
    if (key == u"iphone")
        return QString::fromLatin1(ContactLabel::iPhone);
    if (key == u"mobile" || key == u"cell" || key == u"cellphone")
        return QString::fromLatin1(ContactLabel::mobile);
    if (key == u"main")
        return QString::fromLatin1(ContactLabel::main);
    if (key == u"home")
        return QString::fromLatin1(ContactLabel::home);
    if (key == u"work" || key == u"office")
        return QString::fromLatin1(ContactLabel::work);
    if (key == u"other")
        return QString::fromLatin1(ContactLabel::other);
    const QString trimmed = text::trimmed(label);
    return trimmed.isEmpty() ? defaultLabel : trimmed;
}

// ---- Entries ----

CapabilityContactEntry VeskContactsOperations::contactPayload(const StoreContact& contact)
{
    CapabilityContactEntry entry;
    entry.id = contact.identifier;
    entry.name = veskContactDisplayName(contact);
    for (const LabeledValue<QString>& phone : contact.phoneNumbers)
        entry.phones.append({readableLabel(phone.label), phone.value});
    for (const LabeledValue<QString>& email : contact.emailAddresses)
        entry.emails.append({readableLabel(email.label), email.value});
    // `addresses` is only assigned when the contact has at least one postal address.
    if (!contact.postalAddresses.isEmpty()) {
        QList<CapabilityContactAddress> addresses;
        for (const LabeledValue<StorePostalAddress>& labelled : contact.postalAddresses) {
            const StorePostalAddress& address = labelled.value;
            // Each part is trimmed, and a blank part is left absent. The formatted mailing line is
            // sent alongside the parts.
            addresses.append({readableLabel(labelled.label), text::trimmedOrAbsent(address.street),
                              text::trimmedOrAbsent(address.city), text::trimmedOrAbsent(address.state),
                              text::trimmedOrAbsent(address.postalCode), text::trimmedOrAbsent(address.country),
                              text::trimmedOrAbsent(address.isoCountryCode),
                              text::trimmedOrAbsent(mailingAddress(address))});
        }
        entry.addresses = addresses;
    }
    entry.organization = text::trimmedOrAbsent(contact.organizationName);
    entry.jobTitle = text::trimmedOrAbsent(contact.jobTitle);
    entry.department = text::trimmedOrAbsent(contact.departmentName);
    return entry;
}

void VeskContactsOperations::applyDisplayName(const QString& name, StoreContact& contact)
{
    const QString trimmed = text::trimmed(name);
    QStringList words;
    qsizetype start = -1;
    // Running to `size()` inclusive treats the end as a blank, so the last word is still flushed.
    // For example, " Ana  María López" gives the words [Ana, María, López].
    for (qsizetype i = 0; i <= trimmed.size(); ++i) {
        const bool blank = i == trimmed.size() || trimmed[i].isSpace();
        if (!blank && start < 0)
            start = i;
        if (blank && start >= 0) {
            words.append(trimmed.mid(start, i - start));
            start = -1;
        }
    }
    // With two or more words, the last becomes the family name and the rest are joined by single
    // spaces. In the example above, that gives family "López" and given "Ana María". A single word
    // fills only the given name and leaves the family name untouched.
    if (words.size() >= 2) {
        contact.familyName = words.takeLast();
        contact.givenName = words.join(u' ');
    } else {
        contact.givenName = trimmed;
    }
}

std::optional<LabeledValue<StorePostalAddress>>
VeskContactsOperations::addressValue(const CapabilityContactAddress& address)
{
    // Fields follow the order of `StorePostalAddress`: street, city, state, postal code, country
    // and ISO country code.
    StorePostalAddress value{
        normalizeOptional(address.street).value_or(QString()),
        normalizeOptional(address.city).value_or(QString()),
        normalizeOptional(address.state).value_or(QString()),
        normalizeOptional(address.postalCode).value_or(QString()),
        normalizeOptional(address.country).value_or(QString()),
        normalizeOptional(address.countryCode).value_or(QString()),
    };
    // State and country code alone do not make an address, so such an entry is dropped rather than
    // saved.
    if (value.street.isEmpty() && value.city.isEmpty() && value.postalCode.isEmpty() && value.country.isEmpty())
        return std::nullopt;
    return LabeledValue<StorePostalAddress>{nativeLabel(address.label, QString::fromLatin1(ContactLabel::work)), value};
}

// ---- Operations ----

QCoro::Task<CapabilityContactsSearchResponse> VeskContactsOperations::searchContacts(QString query, Bundle bundle) const
{
    // The query is validated before the access check, so a blank query fails with 400 without
    // prompting the user.
    const QString trimmed = text::trimmed(query);
    if (trimmed.isEmpty())
        throw contactsError(QStringLiteral("Contact search query is required."), 400);
    co_await ensureContactAccess();
    // The lambda copies the store opener and the query, so the detached work does not read `this`.
    QFuture<QList<CapabilityContactEntry>> searching = runDetached([openStore = m_openStore, trimmed] {
        QList<CapabilityContactEntry> entries;
        for (const StoreContact& contact : openStore()->contacts()) {
            if (contactMatches(contact, trimmed))
                entries.append(contactPayload(contact));
        }
        return entries;
    });
    QList<CapabilityContactEntry> entries = co_await searching;
    // Sorting runs after the await, on the caller's thread. `stable_sort` keeps the store's order
    // for names that collate equal.
    QCollator collator(m_currentLocale());
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const CapabilityContactEntry& a, const CapabilityContactEntry& b) {
                         return collator.compare(a.name, b.name) < 0;
                     });
    const CapabilityResultHead head = CapabilityResultHead::ofOperation(bundle);
    const QString detail = entries.isEmpty() ? QStringLiteral("No Contacts matched the query.")
                                             : QStringLiteral("Searched the local macOS Contacts database.");
    co_return CapabilityContactsSearchResponse{head.brokerPath, head.bundlePath, trimmed, entries, detail};
}

QCoro::Task<CapabilityContactSaveResponse> VeskContactsOperations::saveContact(CapabilityContactSaveRequest request,
                                                                               Bundle bundle) const
{
    // The name is required for updates too, even though only a new contact uses it.
    const QString name = text::trimmed(request.name);
    if (name.isEmpty())
        throw contactsError(QStringLiteral("Contact name is required."), 400);
    co_await ensureContactAccess();
    // The request is captured by copy so the detached work owns its data.
    QFuture<std::pair<CapabilityContactEntry, bool>> saving = runDetached([openStore = m_openStore, request, name] {
        const std::shared_ptr<ContactStore> store = openStore();
        const std::optional<QString> targetId = normalizeOptional(request.targetId);
        // Organization, job title and department are overwritten only by values that are not
        // blank. Phones, emails and addresses are appended to the existing lists, and blank values
        // are skipped.
        const auto apply = [&](StoreContact& contact) {
            if (const auto organization = normalizeOptional(request.organization))
                contact.organizationName = *organization;
            if (const auto jobTitle = normalizeOptional(request.jobTitle))
                contact.jobTitle = *jobTitle;
            if (const auto department = normalizeOptional(request.department))
                contact.departmentName = *department;
            for (const CapabilityContactField& phone : request.phones.value_or(QList<CapabilityContactField>())) {
                if (const auto value = text::trimmedOrAbsent(phone.value))
                    contact.phoneNumbers.append(
                        {nativeLabel(phone.label, QString::fromLatin1(ContactLabel::mobile)), *value});
            }
            for (const CapabilityContactField& email : request.emails.value_or(QList<CapabilityContactField>())) {
                if (const auto value = text::trimmedOrAbsent(email.value))
                    contact.emailAddresses.append(
                        {nativeLabel(email.label, QString::fromLatin1(ContactLabel::work)), *value});
            }
            for (const CapabilityContactAddress& address :
                 request.addresses.value_or(QList<CapabilityContactAddress>())) {
                if (auto value = addressValue(address))
                    contact.postalAddresses.append(std::move(*value));
            }
        };
        StoreContact contact;
        // Only a new contact gets its name from `applyDisplayName`, and it is filled before
        // `addContact`.
        if (targetId) {
            contact = store->updateContact(*targetId, apply);
        } else {
            contact = store->newContact();
            applyDisplayName(name, contact);
            apply(contact);
            store->addContact(contact);
        }
        // `second` is true when a new contact was created. It selects the detail sentence below.
        return std::pair(contactPayload(contact), !targetId.has_value());
    });
    const std::pair<CapabilityContactEntry, bool> saved = co_await saving;
    const CapabilityResultHead head = CapabilityResultHead::ofOperation(bundle);
    co_return CapabilityContactSaveResponse{head.brokerPath, head.bundlePath, saved.first,
                                            saved.second ? QStringLiteral("Saved a new local macOS Contacts entry.")
                                                         : QStringLiteral("Updated the local macOS Contacts entry.")};
}

} // namespace vesk
