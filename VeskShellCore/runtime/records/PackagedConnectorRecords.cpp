/*
 * Decodes and encodes connector accounts and authorisation states by hand, so that replies may
 * name most fields in either camel or snake case. Both decoders send each such field through
 * `eitherKey`, and the status decoder reads its `accounts` list as a list of accounts. Writing
 * always uses the camel-case keys, which decoding tries first, so a written record reads back
 * under the same names.
 */
#include "VeskShellCore/runtime/records/PackagedConnectorRecords.h"

namespace vesk {

namespace {

// The camel-case key wins whenever it gives a value, whatever the snake-case key holds; a
// value of the wrong type under the key that is read fails the record.
template <class T>
std::optional<T> eitherKey(const json::ObjectReader& reader, QStringView camelKey, QStringView snakeKey)
{
    if (auto value = reader.optional<T>(camelKey))
        return value;
    // Reached only when the camel key gave nothing: {"displayName":"A","display_name":"B"} yields
    // "A", while {"display_name":"B"} yields "B".
    return reader.optional<T>(snakeKey);
}

} // namespace

PackagedConnectorAccount PackagedConnectorAccount::fromJson(const QJsonValue& value)
{
    const json::ObjectReader reader(value);
    PackagedConnectorAccount account;
    // `id` is the one key read as required, so an account without it fails to decode.
    account.id = reader.required<QString>(u"id");
    // `email` and `client` have no snake-case alternate and are read under their one name only.
    account.email = reader.optional<QString>(u"email");
    account.displayName = eitherKey<QString>(reader, u"displayName", u"display_name");
    account.authorUrn = eitherKey<QString>(reader, u"authorUrn", u"author_urn");
    account.client = reader.optional<QString>(u"client");
    // An absent list and an empty one decode alike, so the record cannot tell them apart.
    account.services = reader.value<QList<QString>>(u"services", {});
    account.scopes = reader.value<QList<QString>>(u"scopes", {});
    account.createdAt = eitherKey<QString>(reader, u"createdAt", u"created_at");
    // The alternate key here is "auth", not "auth_kind", so a reply that sends only "auth_kind"
    // leaves `authKind` empty.
    account.authKind = eitherKey<QString>(reader, u"authKind", u"auth");
    return account;
}

QJsonObject PackagedConnectorAccount::toJson() const
{
    // Only camel-case keys are written, and "authKind" is written where the alternate "auth" may
    // have been read.
    return json::ObjectWriter()
        .set(QStringLiteral("id"), id)
        .set(QStringLiteral("email"), email)
        .set(QStringLiteral("displayName"), displayName)
        .set(QStringLiteral("authorUrn"), authorUrn)
        .set(QStringLiteral("client"), client)
        .set(QStringLiteral("services"), services)
        .set(QStringLiteral("scopes"), scopes)
        .set(QStringLiteral("createdAt"), createdAt)
        .set(QStringLiteral("authKind"), authKind)
        .object();
}

PackagedConnectorAuthStatus PackagedConnectorAuthStatus::fromJson(const QJsonValue& value)
{
    const json::ObjectReader reader(value);
    PackagedConnectorAuthStatus status;
    status.primaryAccountId = eitherKey<QString>(reader, u"primaryAccountId", u"primary_account_id");
    status.primaryEmail = eitherKey<QString>(reader, u"primaryEmail", u"primary_email");
    status.primaryDisplayName = eitherKey<QString>(reader, u"primaryDisplayName", u"primary_display_name");
    status.authPreferred = eitherKey<QString>(reader, u"authPreferred", u"auth_preferred");
    // A flag absent under both keys reads as false: {"credentials_present":true} gives true, and
    // {} gives false.
    status.credentialsPresent = eitherKey<bool>(reader, u"credentialsPresent", u"credentials_present").value_or(false);
    status.credentialsPath = eitherKey<QString>(reader, u"credentialsPath", u"credentials_path");
    status.serviceAccountConfigured
        = eitherKey<bool>(reader, u"serviceAccountConfigured", u"service_account_configured").value_or(false);
    status.keyringBackend = eitherKey<QString>(reader, u"keyringBackend", u"keyring_backend");
    status.keyringSource = eitherKey<QString>(reader, u"keyringSource", u"keyring_source");
    // `accounts` has no snake-case alternate.
    status.accounts = reader.value<QList<PackagedConnectorAccount>>(u"accounts", {});
    return status;
}

QJsonObject PackagedConnectorAuthStatus::toJson() const
{
    // Writes camel case only, so no snake-case key read above ever appears in the output.
    return json::ObjectWriter()
        .set(QStringLiteral("primaryAccountId"), primaryAccountId)
        .set(QStringLiteral("primaryEmail"), primaryEmail)
        .set(QStringLiteral("primaryDisplayName"), primaryDisplayName)
        .set(QStringLiteral("authPreferred"), authPreferred)
        .set(QStringLiteral("credentialsPresent"), credentialsPresent)
        .set(QStringLiteral("credentialsPath"), credentialsPath)
        .set(QStringLiteral("serviceAccountConfigured"), serviceAccountConfigured)
        .set(QStringLiteral("keyringBackend"), keyringBackend)
        .set(QStringLiteral("keyringSource"), keyringSource)
        .set(QStringLiteral("accounts"), accounts)
        .object();
}

} // namespace vesk
