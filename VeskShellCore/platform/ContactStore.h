#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace vesk {

// The contacts store the Contacts operations read and write: the part of a platform contact
// store they rely on. Labels are texts; the six the platform names are the constants below,
// any other text is the user's own label.

struct ContactLabel {
    static constexpr const char* iPhone = "iPhone";
    static constexpr const char* mobile = "mobile";
    static constexpr const char* main = "main";
    static constexpr const char* home = "home";
    static constexpr const char* work = "work";
    static constexpr const char* other = "other";
};

template <class Value>
struct LabeledValue {
    std::optional<QString> label{};
    Value value{};

    bool operator==(const LabeledValue&) const = default;
};

struct StorePostalAddress {
    QString street{};
    QString city{};
    QString state{};
    QString postalCode{};
    QString country{};
    QString isoCountryCode{};

    bool operator==(const StorePostalAddress&) const = default;
};

struct StoreContact {
    QString identifier{};
    QString givenName{};
    QString middleName{};
    QString familyName{};
    QString nickname{};
    QString organizationName{};
    QString jobTitle{};
    QString departmentName{};
    QList<LabeledValue<QString>> phoneNumbers{};
    QList<LabeledValue<QString>> emailAddresses{};
    QList<LabeledValue<StorePostalAddress>> postalAddresses{};

    bool operator==(const StoreContact&) const = default;
};

// The address as written on an envelope: the street; city, state and postal code on one
// line; the country. Blank parts and lines are left out; lines are joined by "\n".
QString mailingAddress(const StorePostalAddress& address);

// The name a contact goes by: given, middle and family name (trimmed, blanks dropped)
// joined by one space, else the trimmed nickname, else the trimmed organisation; empty when
// the contact has none of them.
QString contactFormattedName(const StoreContact& contact);

// A store object serves one operation on one thread. Failures are thrown as the store's own
// errors.
class ContactStore {
public:
    virtual ~ContactStore() = default;

    // Every contact, in the store's order.
    virtual QList<StoreContact> contacts() const = 0;
    // The contact of that identifier; throws when the store has none.
    virtual StoreContact contact(const QString& identifier) const = 0;
    // An empty contact that already carries the identifier it will be saved under.
    virtual StoreContact newContact() const = 0;
    // Saves a contact made by newContact() to the default container.
    virtual void addContact(const StoreContact& contact) = 0;
    // Reads the stored contact of that identifier, lets `change` edit it, saves the edit and
    // returns it. Other writers wait from the read to the save, so none of their changes is
    // lost. Throws when the store has no such contact.
    virtual StoreContact updateContact(const QString& identifier, const std::function<void(StoreContact&)>& change) = 0;
};

} // namespace vesk
