/*
 * Screens text for signs of internal machinery in two passes: a substring search of the
 * lower-cased text against a fixed fragment list, then a case-sensitive search for capitalized
 * identifiers. sanitizeUserFacingText trims the text and returns it only when it is non-empty and
 * passes both; otherwise it returns the caller's fallback.
 */
#include "VeskShellCore/runtime/VeskProductSurfaceText.h"

#include "VeskShellCore/base/Text.h"
#include "VeskShellCore/base/VeskShellError.h"

#include <QRegularExpression>
#include <QStringList>

namespace vesk::VeskProductSurfaceText {

namespace {

// The name of the program that the stale-runtime hint tells developers to run, and one
// space: any text that repeats that hint is internal.
QString developerProgramFragment()
{
    const QString command = QString::fromLatin1(VeskShellError::developerRelaunchCommand);
    // The first space-separated word is the program, and only its last path component is kept,
    // lower-cased, so a command like "tools/Run --x" yields "run ".
    const QString program = command.section(u' ', 0, 0);
    return program.section(u'/', -1).toLower() + u' ';
}

const QStringList& internalFragments()
{
    // Built once on first use. Every entry is lower case so it can match the lowered text, and
    // each is a plain substring, so "daemon" also hits "daemons".
    static const QStringList fragments{
        QStringLiteral("api key"),
        QStringLiteral("auth base url"),
        QStringLiteral("backend"),
        QStringLiteral("callback"),
        QStringLiteral("capability broker"),
        QStringLiteral("cli response"),
        QStringLiteral("credentials path"),
        QStringLiteral("daemon"),
        QStringLiteral("grant token"),
        QStringLiteral("inference provider"),
        QStringLiteral("keychain"),
        QStringLiteral("launchagent"),
        QStringLiteral("launchctl"),
        QStringLiteral("locked provider"),
        QStringLiteral("native control bridge"),
        QStringLiteral("oauth"),
        QStringLiteral("openai"),
        QStringLiteral("openrouter"),
        QStringLiteral("osstatus"),
        QStringLiteral("packaged runtime"),
        QStringLiteral("plist"),
        developerProgramFragment(),
        QStringLiteral("process env"),
        QStringLiteral("provider_api_key_missing"),
        QStringLiteral("runtime manifest"),
        QStringLiteral("secret"),
        QStringLiteral("status check failed"),
        QStringLiteral("telnyx"),
    };
    return fragments;
}

// An environment-variable or constant name: a capital and four or more capitals, digits
// or underscores, as a whole word.
const QRegularExpression& identifierRule()
{
    // Five characters or more in all: "VESK_HOME" and "ERROR" match, but "HTTP" and "Vesk_HOME" do
    // not.
    static const QRegularExpression rule(QStringLiteral("\\b[A-Z][A-Z0-9_]{4,}\\b"),
                                         QRegularExpression::UseUnicodePropertiesOption);
    return rule;
}

} // namespace

bool containsInternalLeak(const QString& text)
{
    const QString lowered = text.toLower();
    for (const QString& fragment : internalFragments()) {
        if (lowered.contains(fragment))
            return true;
    }
    // Runs on the original text, since lowering it would erase the capitals the rule looks for.
    return identifierRule().match(text).hasMatch();
}

QString sanitizeUserFacingText(const std::optional<QString>& text, const QString& fallback)
{
    // Absent text counts as empty, so both it and whitespace-only text give the fallback.
    const QString trimmed = text ? text::trimmed(*text) : QString();
    if (!trimmed.isEmpty() && !containsInternalLeak(trimmed))
        return trimmed;
    return fallback;
}

} // namespace vesk::VeskProductSurfaceText
