// Giving the assistant its Telegram bot: the pasted token verified by the runtime, stored
// as a runtime secret, and a running assistant restarted to serve the new bot.

#include "VeskShellApp/viewmodel/ShellViewModel.h"
#include "VeskShellCore/base/Text.h"

#include <QRegularExpression>

namespace vesk {

namespace {

// The fallback sentence handed to presentError when verifying, saving, restarting or refreshing
// fails; the failure itself decides whether a more specific message is shown instead.
const QString tokenFallback = QStringLiteral("Vesk couldn't verify or save that Telegram bot token. Please try again.");
// Used both when the field is empty and when the pasted text has spaces but holds no recognisable
// token, so either case asks for the token alone.
const QString pasteTheToken = QStringLiteral("Paste the Telegram bot token from BotFather before saving.");

// A bot token as BotFather writes it, found inside the text of its message.
const QRegularExpression& tokenPattern()
{
    // Five or more digits, a colon, then twenty or more letters, digits, underscores or hyphens,
    // between word boundaries, so a token is found even inside a longer pasted message; the option
    // makes \d and \b follow Unicode character classes.
    static const QRegularExpression pattern(QStringLiteral("\\b\\d{5,}:[A-Za-z0-9_-]{20,}\\b"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

bool containsWhiteSpace(const QString& text)
{
    // Any character QChar counts as space, including tabs and newlines, marks the text as more
    // than one word.
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isSpace(); });
}

} // namespace

QString ShellViewModel::telegramBotDisplayName(const std::optional<QString>& botUsername)
{
    // An absent username reads as empty; the loops then strip every leading and trailing '@', so
    // "@@vesk_bot@" becomes "@vesk_bot" and a name made only of '@' falls back to "this bot".
    QString name = text::trimmed(botUsername.value_or(QString()));
    qsizetype start = 0;
    qsizetype end = name.size();
    while (start < end && name.at(start) == u'@')
        ++start;
    while (end > start && name.at(end - 1) == u'@')
        --end;
    name = name.mid(start, end - start);
    return name.isEmpty() ? QStringLiteral("this bot") : u'@' + name;
}

std::optional<QUrl> ShellViewModel::telegramBotGuideURL() const
{
    if (!m_appReleaseMetadata.websiteURL)
        return std::nullopt;
    // The leading slash makes the guide path replace any path the website URL already has, keeping
    // its scheme and host.
    return m_appReleaseMetadata.websiteURL->resolved(QUrl(QStringLiteral("/guides/telegram-bot/")));
}

void ShellViewModel::openTelegramBotGuide()
{
    // Without a website URL in the release metadata, nothing is opened.
    if (const std::optional<QUrl> guide = telegramBotGuideURL())
        m_openURL(*guide);
}

QCoro::Task<std::pair<QString, TelegramBotTokenValidationResult>>
ShellViewModel::validateTelegramBotTokenInput(QString text, std::shared_ptr<ShellRuntimeCommands> client)
{
    const QString pasted = text::trimmed(text);
    if (pasted.isEmpty())
        throw ShellUserFacingError(pasteTheToken);
    // A token matched inside the paste wins; text with spaces and no match is rejected before any
    // runtime call; a single word of another shape goes to the runtime unchanged.
    QString token;
    if (const QRegularExpressionMatch match = tokenPattern().match(pasted); match.hasMatch())
        token = match.captured();
    else if (containsWhiteSpace(pasted))
        throw ShellUserFacingError(pasteTheToken);
    else
        token = pasted; // one word: the runtime decides
    auto validating = client->validateTelegramBotToken(token);
    TelegramBotTokenValidationResult validation = co_await validating;
    // A rejected token becomes a user-facing error carrying the runtime's own message, or the
    // fixed sentence when the runtime gave none.
    if (!validation.ok)
        throw ShellUserFacingError(
            validation.error.value_or(QStringLiteral("Telegram could not verify that bot token.")));
    // Returns the extracted token rather than the raw paste, so the value stored later is exactly
    // the one verified.
    co_return std::pair<QString, TelegramBotTokenValidationResult>(token, std::move(validation));
}

QCoro::Task<void> ShellViewModel::configureTelegramBotToken()
{
    // Copying the shared pointer keeps this client alive across every suspension, even if m_client
    // is replaced meanwhile.
    const std::shared_ptr<ShellRuntimeCommands> client = m_client;
    if (!client)
        co_return;
    const std::optional<QString> pasted = text::trimmedOrAbsent(m_form.telegramBotToken);
    if (!pasted) {
        setLastError(pasteTheToken);
        setNotice(std::nullopt);
        co_return;
    }
    // After each await, a destroyed view model nulls this pointer and the coroutine returns
    // without touching any member.
    const QPointer<ShellViewModel> self(this);
    setIsLoading(true);
    std::exception_ptr failure;
    std::optional<TelegramBotTokenValidationResult> validation;
    bool restarted = false;
    try {
        auto validating = validateTelegramBotTokenInput(*pasted, client);
        auto [token, result] = co_await validating;
        validation = std::move(result);
        if (!self)
            co_return;
        // The binding watch stays stopped through the save and restart;
        // reconcileTelegramBindingMonitoring decides afresh at the end on both success and
        // failure.
        stopTelegramBindingWatch();
        QMap<QString, QString> secrets;
        secrets.insert(QStringLiteral("TELEGRAM_BOT_TOKEN"), token);
        co_await client->setSecrets(std::move(secrets));
        if (!self)
            co_return;
        restarted = co_await restartServiceIfRunning(client);
        if (!self)
            co_return;
        co_await refreshAfterMutation(true, std::nullopt);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        presentError(failure, tokenFallback); // the field keeps its text
    } else {
        // Only on success are the field emptied and a new reset token published; validation is
        // always filled on this path because it is set before any later step can fail.
        publish(m_form.telegramBotToken, QString());
        publish(m_secretFieldResetToken, QUuid::createUuid());
        setNotice(QStringLiteral("Saved ") + telegramBotDisplayName(validation->botUsername)
                  + (restarted ? QStringLiteral(" as your Telegram bot and restarted the background assistant.")
                               : QStringLiteral(" as your Telegram bot.")));
    }
    setIsLoading(false);
    reconcileTelegramBindingMonitoring();
}

} // namespace vesk
