#pragma once

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringView>
#include <QTime>
#include <QTimeZone>

#include <optional>

namespace vesk::calendartime {

// The internet date-time form in `zone`, whole seconds: "2025-03-04T09:30:00+01:00", with
// "Z" in place of a zero offset.
QString isoTime(const QDateTime& instant, const QTimeZone& zone);

// The same form in UTC, always ending in "Z".
QString utcTimestamp(const QDateTime& instant);

// A day written "YYYY-MM-DD", two-digit month and day, the whole text; absent otherwise.
std::optional<QDate> readDay(QStringView text);

// A wall-clock time written "YYYY-MM-DD HH:MM" or "YYYY-MM-DDTHH:MM", and with
// `allowSeconds` also "...:SS"; the whole text, two digits everywhere.
std::optional<std::pair<QDate, QTime>> readWallTime(QStringView text, bool allowSeconds);

// The internet date-time form with its zone designator ("Z" or "+HH:MM"), with or without a
// fraction of a second; the whole text. The instant it names.
std::optional<QDateTime> readInternetDateTime(QStringView text);

// Midnight starting the day in the zone (the first moment of it where midnight is skipped).
QDateTime startOfDay(const QDate& day, const QTimeZone& zone);

// Whether two instants fall on the same calendar day in the zone.
bool sameDay(const QDateTime& a, const QDateTime& b, const QTimeZone& zone);

// The day and time as the locale writes them: its medium date and, with a time, its short
// time (ICU's patterns, so "Mar 4, 2025, 9:30 AM" in American English).
QString localizedDate(const QDateTime& instant, const QTimeZone& zone, const QLocale& locale, bool withTime);

} // namespace vesk::calendartime
