/*
 * Converts between instants and the text forms the calendar operations use. It writes an instant
 * as an internet date-time in a zone or in UTC, reads day, wall-clock and internet date-time text
 * with anchored regular expressions, and formats an instant with the locale's ICU date patterns.
 * The readers return nothing, without throwing, when text fails its pattern or names an impossible
 * date or time. readWallTime and readInternetDateTime both pass their date part back through
 * readDay.
 */
#include "VeskShellCore/operations/CalendarDateTime.h"

#include <QRegularExpression>

#include <memory>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/simpletz.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace vesk::calendartime {

namespace {

// Only whole minutes of the offset are written, sign first: -16200 seconds is 270 minutes, giving
// "-04:30", and 3600 gives "+01:00".
QString offsetText(int seconds)
{
    if (seconds == 0)
        return QStringLiteral("Z");
    const int minutes = std::abs(seconds) / 60;
    return QStringLiteral("%1%2:%3")
        .arg(QChar(seconds < 0 ? u'-' : u'+'))
        .arg(minutes / 60, 2, 10, QChar(u'0'))
        .arg(minutes % 60, 2, 10, QChar(u'0'));
}

// QTime's constructor does the range check, so hour 24 or minute 60 comes back absent rather than
// as an invalid time.
std::optional<QTime> timeOf(int hour, int minute, int second, int millisecond = 0)
{
    const QTime time(hour, minute, second, millisecond);
    return time.isValid() ? std::optional(time) : std::nullopt;
}

} // namespace

QString isoTime(const QDateTime& instant, const QTimeZone& zone)
{
    // The offset comes from the converted value, so in a zone with daylight saving it is the
    // offset in force at that instant.
    const QDateTime local = instant.toTimeZone(zone);
    return local.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")) + offsetText(local.offsetFromUtc());
}

QString utcTimestamp(const QDateTime& instant)
{
    return instant.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")) + u'Z';
}

std::optional<QDate> readDay(QStringView text)
{
    // The pattern only checks digit counts; QDate then rejects impossible days such as 2025-02-30.
    static const QRegularExpression pattern(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})$"));
    const QRegularExpressionMatch match = pattern.match(text.toString());
    if (!match.hasMatch())
        return std::nullopt;
    const QDate day(match.capturedView(1).toInt(), match.capturedView(2).toInt(), match.capturedView(3).toInt());
    return day.isValid() ? std::optional(day) : std::nullopt;
}

std::optional<std::pair<QDate, QTime>> readWallTime(QStringView text, bool allowSeconds)
{
    static const QRegularExpression pattern(
        QStringLiteral("^(\\d{4}-\\d{2}-\\d{2})[ T](\\d{2}):(\\d{2})(?::(\\d{2}))?$"));
    const QRegularExpressionMatch match = pattern.match(text.toString());
    // Seconds are refused, not ignored, when they aren't allowed, so "2025-03-04 09:30:15" is
    // absent in that case.
    if (!match.hasMatch() || (!allowSeconds && match.hasCaptured(4)))
        return std::nullopt;
    const std::optional<QDate> day = readDay(match.capturedView(1));
    const std::optional<QTime> time = timeOf(match.capturedView(2).toInt(), match.capturedView(3).toInt(),
                                             match.hasCaptured(4) ? match.capturedView(4).toInt() : 0);
    if (!day || !time)
        return std::nullopt;
    return std::pair(*day, *time);
}

std::optional<QDateTime> readInternetDateTime(QStringView text)
{
    static const QRegularExpression pattern(QStringLiteral(
        "^(\\d{4}-\\d{2}-\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})(?:\\.(\\d+))?(?:(Z)|([+-])(\\d{2}):(\\d{2}))$"));
    const QRegularExpressionMatch match = pattern.match(text.toString());
    if (!match.hasMatch())
        return std::nullopt;
    const std::optional<QDate> day = readDay(match.capturedView(1));
    // The fraction is cut or padded to three digits: ".5" becomes 500 ms and ".123456" becomes 123
    // ms.
    const int millisecond = match.hasCaptured(5) ? int(match.captured(5).left(3).leftJustified(3, u'0').toInt()) : 0;
    const std::optional<QTime> time = timeOf(match.capturedView(2).toInt(), match.capturedView(3).toInt(),
                                             match.capturedView(4).toInt(), millisecond);
    const int offsetHours = match.capturedView(8).toInt();
    const int offsetMinutes = match.capturedView(9).toInt();
    // The pattern accepts any two digits in the offset, so hours above 23 and minutes above 59 are
    // rejected here; with "Z" both captures are empty and read as 0.
    if (!day || !time || offsetHours > 23 || offsetMinutes > 59)
        return std::nullopt;
    const int sign = match.capturedView(7) == u"-" ? -1 : 1;
    const int offset = match.hasCaptured(6) ? 0 : sign * (offsetHours * 3600 + offsetMinutes * 60);
    // Converting to UTC gives callers the same instant whatever offset the text used:
    // "09:30:00+01:00" becomes 08:30 UTC.
    return QDateTime(*day, *time, QTimeZone(offset)).toUTC();
}

QDateTime startOfDay(const QDate& day, const QTimeZone& zone)
{
    return day.startOfDay(zone);
}

bool sameDay(const QDateTime& a, const QDateTime& b, const QTimeZone& zone)
{
    return a.toTimeZone(zone).date() == b.toTimeZone(zone).date();
}

QString localizedDate(const QDateTime& instant, const QTimeZone& zone, const QLocale& locale, bool withTime)
{
    const icu::Locale icuLocale(locale.name().toUtf8().constData());
    std::unique_ptr<icu::DateFormat> format(
        withTime ? icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kShort, icuLocale)
                 : icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, icuLocale));
    // Without an ICU formatter, Qt's own locale formats are applied to the date-time converted
    // into the zone.
    if (!format)
        return locale.toString(instant.toTimeZone(zone), withTime ? QLocale::ShortFormat : QLocale::LongFormat);
    const QByteArray zoneId = zone.id();
    icu::TimeZone* icuZone = icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zoneId.constData()));
    if (*icuZone == icu::TimeZone::getUnknown()) {
        // A zone ICU has no name for (a fixed offset): its offset at that moment.
        delete icuZone;
        // SimpleTimeZone takes milliseconds and keeps the zone's id as its name, so a fixed +01:00
        // zone gives 3600000.
        icuZone = new icu::SimpleTimeZone(zone.offsetFromUtc(instant) * 1000,
                                          icu::UnicodeString::fromUTF8(zoneId.constData()));
    }
    // adoptTimeZone hands the zone to the formatter, which the unique_ptr later destroys, so it is
    // not deleted here.
    format->adoptTimeZone(icuZone);
    icu::UnicodeString text;
    // UDate counts milliseconds since the epoch, the unit toMSecsSinceEpoch returns.
    format->format(UDate(instant.toMSecsSinceEpoch()), text);
    std::string utf8;
    text.toUTF8String(utf8);
    return QString::fromStdString(utf8);
}

} // namespace vesk::calendartime
