/*
 * Checks the JSON mapping of the contact capability records against the shared record fixtures.
 * One suite pairs each record with the JSON text it should encode to. A second feeds malformed
 * objects and names the error kind and key path that decoding should report. A third checks
 * decoded values and which pairs of records count as equal. The builders below hand each case a
 * fresh copy, and saveRequestObject is a valid base that refusal cases alter one key at a time
 * with with() and without(), so each case carries a single fault.
 */
#include "VeskShellCore/capability/CapabilityContactsRecords.h"
#include "tests/support/RecordFixtures.h"

namespace vesk::testing {
namespace {

using Kind = DecodingError::Kind;

// Minimal entry: phones and emails are set to empty lists while addresses, organization, jobTitle
// and department stay unset. The encoding case shows the split: the empty lists are still written
// as [], but the unset fields leave no key at all.
CapabilityContactEntry plainEntry()
{
    return {.id = "ABC:ABPerson", .name = "Ana Ruiz", .phones = {}, .emails = {}};
}

// Entry with every field filled, so that encoding, refusal and equality cases cover each key. It
// holds two phones in a fixed order, which the reordering case below relies on, and one address
// carrying every address part.
CapabilityContactEntry fullEntry()
{
    return {.id = "ABC:ABPerson",
            .name = "Ana Ruiz",
            .phones = {{.label = "iPhone", .value = "+1 555 123 4567"}, {.label = "work", .value = "555-0100"}},
            .emails = {{.label = "home", .value = "ana@example.com"}},
            .addresses = QList<CapabilityContactAddress>{{.label = "home",
                                                          .street = "1 Main St",
                                                          .city = "Springfield",
                                                          .state = "IL",
                                                          .postalCode = "62701",
                                                          .country = "USA",
                                                          .countryCode = "us",
                                                          .formattedAddress = "1 Main St\nSpringfield IL 62701"}},
            .organization = "Acme",
            .jobTitle = "Engineer",
            .department = "R&D"};
}

// Expected JSON for fullEntry(), and also a valid base that refusal cases alter. The key order
// differs from the field order, so the encoding check must compare parsed objects rather than raw
// text.
const char* const fullEntryJson = R"({"id": "ABC:ABPerson", "name": "Ana Ruiz",
    "phones": [{"label": "iPhone", "value": "+1 555 123 4567"}, {"label": "work", "value": "555-0100"}],
    "emails": [{"label": "home", "value": "ana@example.com"}],
    "addresses": [{"label": "home", "street": "1 Main St", "city": "Springfield", "state": "IL",
                   "postalCode": "62701", "country": "USA", "countryCode": "us",
                   "formattedAddress": "1 Main St\nSpringfield IL 62701"}],
    "organization": "Acme", "jobTitle": "Engineer", "department": "R&D"})";

// Valid save request used as a base by the refusal cases. It carries targetId, name, one phone and
// an address with only label and city, so that a fault can be injected into a nested list element
// at index 0.
QJsonObject saveRequestObject()
{
    return parseObject(R"({"targetId": "ABC:ABPerson", "name": "Ana Ruiz",
        "phones": [{"label": "mobile", "value": "+1 555 123 4567"}],
        "addresses": [{"label": "work", "city": "Springfield"}]})");
}

// A save request leaves optional lists out when they are unset, but writes an engaged empty list
// as []. A save response nests the whole contact object under "contact".
INSTANTIATE_TEST_SUITE_P(
    Contacts, RecordEncoding,
    ::testing::Values(encodes("field", CapabilityContactField{.label = "mobile", .value = "+1 555 123 4567"},
                              R"({"label": "mobile", "value": "+1 555 123 4567"})"),
                      encodes("address with only its label", CapabilityContactAddress{.label = "other"},
                              R"({"label": "other"})"),
                      encodes("entry without addresses keeps empty phone and e-mail lists", plainEntry(),
                              R"({"id": "ABC:ABPerson", "name": "Ana Ruiz", "phones": [], "emails": []})"),
                      encodes("entry with every field the operations fill", fullEntry(), fullEntryJson),
                      encodes("search without a match",
                              CapabilityContactsSearchResponse{.brokerPath = "Vesk.app",
                                                               .bundlePath = "/Applications/Vesk.app",
                                                               .query = "zed",
                                                               .contacts = {},
                                                               .detail = "No Contacts matched the query."},
                              R"({"brokerPath": "Vesk.app", "bundlePath": "/Applications/Vesk.app", "query": "zed",
                    "contacts": [], "detail": "No Contacts matched the query."})"),
                      encodes("save request with only a name", CapabilityContactSaveRequest{.name = "Ana Ruiz"},
                              R"({"name": "Ana Ruiz"})"),
                      encodes("save request with a note and an empty phone list",
                              CapabilityContactSaveRequest{.name = "Ana Ruiz",
                                                           .phones = QList<CapabilityContactField>{},
                                                           .note = "Met at the fair"},
                              R"({"name": "Ana Ruiz", "phones": [], "note": "Met at the fair"})"),
                      encodes("save response carries the whole contact",
                              CapabilityContactSaveResponse{.brokerPath = "Vesk.app",
                                                            .contact = plainEntry(),
                                                            .detail = "Saved a new local macOS Contacts entry."},
                              R"({"brokerPath": "Vesk.app", "detail": "Saved a new local macOS Contacts entry.",
                    "contact": {"id": "ABC:ABPerson", "name": "Ana Ruiz", "phones": [], "emails": []}})")),
    caseName<EncodingCase>);

// Each case names the key path of the first fault, indexed into lists (phones[0].value,
// contacts[0].name). An absent key gives missingKey, a null gives missingValue and a wrong JSON
// type gives typeMismatch. In a save request, targetId and address parts are optional yet still
// type-checked. An entry requires both phones and emails, and null is not accepted for either.
INSTANTIATE_TEST_SUITE_P(
    Contacts, RecordRefusal,
    ::testing::Values(
        refuses<CapabilityContactSaveRequest>("save request without a name", without(saveRequestObject(), "name"),
                                              Kind::missingKey, "name"),
        refuses<CapabilityContactSaveRequest>("phones as an object",
                                              with(saveRequestObject(), "phones",
                                                   parseObject(R"({"label": "mobile", "value": "1"})")),
                                              Kind::typeMismatch, "phones"),
        refuses<CapabilityContactSaveRequest>("phone without its value",
                                              with(saveRequestObject(), "phones",
                                                   QJsonArray{parseObject(R"({"label": "mobile"})")}),
                                              Kind::missingKey, "phones[0].value"),
        refuses<CapabilityContactSaveRequest>("city as a number",
                                              with(saveRequestObject(), "addresses",
                                                   QJsonArray{parseObject(R"({"label": "work", "city": 7})")}),
                                              Kind::typeMismatch, "addresses[0].city"),
        refuses<CapabilityContactSaveRequest>("target given as a number", with(saveRequestObject(), "targetId", 12),
                                              Kind::typeMismatch, "targetId"),
        refuses<CapabilityContactEntry>("entry without phones", without(parseObject(fullEntryJson), "phones"),
                                        Kind::missingKey, "phones"),
        refuses<CapabilityContactEntry>("entry with null e-mails", with(parseObject(fullEntryJson), "emails", null()),
                                        Kind::missingValue, "emails"),
        refuses<CapabilityContactsSearchResponse>(
            "contact with a null name", parseObject(R"({"brokerPath": "Vesk.app", "query": "ana", "detail": "x",
                        "contacts": [{"id": "1", "name": null, "phones": [], "emails": []}]})"),
            Kind::missingValue, "contacts[0].name"),
        refuses<CapabilityContactSaveResponse>("save response without the contact",
                                               parseObject(R"({"brokerPath": "Vesk.app", "detail": "x"})"),
                                               Kind::missingKey, "contact")),
    caseName<RefusalCase>);

// Decoding ignores snake_case keys, so target_id and job_title leave those fields unset. A null
// optional reads as absent, while "phones": [] reads as an engaged empty list. Names compare by
// canonical equivalence, so é and e plus a combining accent are equal. Labels compare exactly, so
// a trailing space makes a difference.
INSTANTIATE_TEST_SUITE_P(
    Contacts, RecordEquality,
    ::testing::Values(
        reads("save request with only a name, snake-case keys ignored",
              parseObject(R"({"name": "Ana Ruiz", "target_id": "ABC", "job_title": "Engineer"})"),
              CapabilityContactSaveRequest{.name = "Ana Ruiz"}),
        reads("save request with null optionals",
              parseObject(R"({"targetId": null, "name": "Ana Ruiz", "phones": [], "emails": null, "addresses": null,
                          "organization": null, "jobTitle": null, "department": null, "note": null})"),
              CapabilityContactSaveRequest{.name = "Ana Ruiz", .phones = QList<CapabilityContactField>{}}),
        compares("phones absent and empty", CapabilityContactSaveRequest{.name = "Ana Ruiz"},
                 CapabilityContactSaveRequest{.name = "Ana Ruiz", .phones = QList<CapabilityContactField>{}}, false),
        compares(
            "addresses absent and empty", plainEntry(),
            [] {
                CapabilityContactEntry entry = plainEntry();
                // An engaged empty list must differ from the unset addresses in plainEntry(),
                // which the expected false confirms.
                entry.addresses = QList<CapabilityContactAddress>{};
                return entry;
            }(),
            false),
        compares("name precomposed and decomposed", CapabilityContactSaveRequest{.name = "Jos\u00e9"},
                 CapabilityContactSaveRequest{.name = "Jose\u0301"}, true),
        compares("label with a trailing space", CapabilityContactField{.label = "home", .value = "a@example.com"},
                 CapabilityContactField{.label = "home ", .value = "a@example.com"}, false),
        compares(
            "a nested address part differs", fullEntry(),
            [] {
                // Only countryCode changes, from "us" to "US", inside the first address. The
                // expected false shows that nested address parts compare case-sensitively.
                CapabilityContactEntry entry = fullEntry();
                (*entry.addresses)[0].countryCode = "US";
                return entry;
            }(),
            false),
        compares(
            "phones in another order", fullEntry(),
            [] {
                CapabilityContactEntry entry = fullEntry();
                // Swapping the two phones from fullEntry() leaves the same items in a different
                // order. The expected false shows that list order counts in equality.
                std::swap(entry.phones[0], entry.phones[1]);
                return entry;
            }(),
            false)),
    caseName<EqualityCase>);

} // namespace
} // namespace vesk::testing
