#include "VeskShellCore/platform/VdirCalendarStore.h"

#include "VeskShellCore/base/DetachedTask.h"
#include "VeskShellCore/base/PlatformError.h"
#include "VeskShellCore/base/Text.h"
#include "VeskShellCore/platform/PersonalDataItem.h"
#include "VeskShellCore/platform/PersonalDataRoot.h"
#include "VeskShellCore/system/AtomicFile.h"
#include "VeskShellCore/system/FileLock.h"
#include "VeskShellCore/system/ShellDebugLogger.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QUuid>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <libical/ical.h>
#include <map>
#include <vector>

namespace vesk {

namespace {

constexpr const char* sourceSettingsName = "vesk-source.json";
constexpr const char* collectionSettingsName = "vesk-collection.json";
// The folder of the one local source a root without sources offers.
constexpr const char* implicitSourceFolder = "local";

PlatformError storeError(VdirCalendarStore::Failure failure, const QString& description)
{
    return PlatformError(QString::fromLatin1(VdirCalendarStore::errorDomain), failure, description);
}

// A parsed iCalendar document, freed with its owner.
using Document = std::shared_ptr<icalcomponent>;

// A document read for a rewrite keeps the lines of its file: each line the library reads
// carries its number in a first parameter of ours, and a rewrite writes the file's own bytes
// for every line that still carries one, so that what a save was not asked to change stays
// byte for byte (the library would write it anew: split a list in two, drop a VALUE it takes
// for the default, turn control bytes into spaces, fold and escape afresh). A property the
// store changes is always a new one, without the number. Lines the library cannot read, the
// BEGIN and END lines (their spelling included) and lines of the file that use our names are
// carried by stand-ins of ours, properties the reader skips as it skips every X- property.
// Only these numbers bring a line back, never text that holds a stand-in's name.
constexpr const char* lineParameter = "X-VESK-LINE";
// A line of the file the library is not given: unreadable, or using a name of ours.
constexpr const char* keptLineName = "X-VESK-KEPT-LINE";
// Its component's BEGIN and END lines.
constexpr const char* beginLineName = "X-VESK-BEGIN-LINE";
constexpr const char* endLineName = "X-VESK-END-LINE";

// The logical lines of an item file (a physical line and its continuations, which start with
// a blank), each with its line break.
class FileLines {
public:
    FileLines() = default;
    explicit FileLines(QByteArray text) : m_text(std::move(text))
    {
        // A byte-order mark, which some programs write first, is no part of the first line: the
        // library would take it for the start of the BEGIN line's name.
        qsizetype position = m_text.startsWith("\xEF\xBB\xBF") ? 3 : 0;
        m_headSize = position;
        while (position < m_text.size()) {
            const qsizetype start = position;
            do {
                const qsizetype newline = m_text.indexOf('\n', position);
                position = newline < 0 ? m_text.size() : newline + 1;
            } while (position < m_text.size() && (m_text[position] == ' ' || m_text[position] == '\t'));
            m_spans.append({start, position - start});
        }
    }

    qsizetype size() const { return m_spans.size(); }

    // What the file holds before its first line: its byte-order mark, if any.
    QByteArray head() const { return m_text.first(m_headSize); }

    // The line as it is to be written: with a line break, also where the file ends without one.
    QByteArray written(qsizetype number) const
    {
        const QByteArray raw = m_text.sliced(m_spans[number].first, m_spans[number].second);
        return raw.endsWith('\n') ? raw : raw + "\r\n";
    }

private:
    QByteArray m_text;
    qsizetype m_headSize = 0;
    QList<std::pair<qsizetype, qsizetype>> m_spans;
};

QByteArray unfolded(QByteArrayView raw)
{
    QByteArray line = raw.toByteArray();
    line.replace("\r\n ", "").replace("\r\n\t", "").replace("\n ", "").replace("\n\t", "");
    return line.trimmed();
}

bool startsWithWord(const QByteArray& line, QByteArrayView word)
{
    return line.size() >= word.size() && QByteArrayView(line).first(word.size()).compare(word, Qt::CaseInsensitive) == 0;
}

// The number a property read for a rewrite carries in its first parameter (see lineParameter).
std::optional<qsizetype> lineNumberOf(icalproperty* property)
{
    icalparameter* first = icalproperty_get_first_parameter(property, ICAL_ANY_PARAMETER);
    if (!first || icalparameter_isa(first) != ICAL_X_PARAMETER
        || qstrcmp(icalparameter_get_xname(first), lineParameter) != 0)
        return std::nullopt;
    bool ok = false;
    const qsizetype number = QByteArray(icalparameter_get_xvalue(first)).toLongLong(&ok);
    return ok ? std::optional(number) : std::nullopt;
}

// Whether the library reads `line` (unfolded, as it is given to it) as a property; with
// `numbered`, one whose first parameter is still the line's number. A quote never closed makes
// the library take the parameters for part of the value, where a number of ours must never go.
bool readable(const QByteArray& line, bool numbered)
{
    icalproperty* property = icalproperty_new_from_string(line.constData());
    if (!property)
        return false;
    const bool read = !numbered || lineNumberOf(property).has_value();
    icalproperty_free(property);
    return read;
}

// The file's text as the library is to read it. With `numbered`, every line carries its number
// (see lineParameter); with `keepUnreadable`, every property the library cannot read as written
// is given to it as a stand-in instead, which it would otherwise replace with an error note of
// its own, or read with the number inside its value.
QByteArray preparedText(const FileLines& file, bool numbered, bool keepUnreadable)
{
    QByteArray result;
    const auto standIn = [&](const char* name, qsizetype number) {
        return QByteArray(name) + (numbered ? ';' + QByteArray(lineParameter) + '=' + QByteArray::number(number) : "")
               + ":-\r\n";
    };
    for (qsizetype number = 0; number < file.size(); ++number) {
        const QByteArray raw = file.written(number);
        const QByteArray line = unfolded(raw);
        // The library reads C strings, which a NUL byte would end early, the rest of the file
        // with them.
        if (line.contains('\0')) {
            result += standIn(keptLineName, number);
        } else if (line.isEmpty()) {
            result += raw;
        } else if (startsWithWord(line, "BEGIN:")) {
            result += raw + (numbered ? standIn(beginLineName, number) : QByteArray());
        } else if (startsWithWord(line, "END:")) {
            result += (numbered ? standIn(endLineName, number) : QByteArray()) + raw;
        } else if (startsWithWord(line, "X-VESK-") || !line.contains(':')) {
            result += standIn(keptLineName, number);
        } else {
            QByteArray given = raw;
            if (numbered) {
                // Right after the name, the number is the first parameter.
                qsizetype nameEnd = 0;
                while (raw[nameEnd] != ';' && raw[nameEnd] != ':')
                    ++nameEnd;
                given.insert(nameEnd, ';' + QByteArray(lineParameter) + '=' + QByteArray::number(number));
            }
            result += keepUnreadable && !readable(unfolded(given), numbered) ? standIn(keptLineName, number) : given;
        }
    }
    return result;
}

Document parseCalendar(const QByteArray& text)
{
    icalcomponent* root = icalparser_parse_string(text.constData());
    if (!root)
        return nullptr;
    Document document(root, icalcomponent_free);
    if (icalcomponent_isa(root) != ICAL_VCALENDAR_COMPONENT)
        return nullptr;
    return document;
}

// Whether every property of the component and those within came from a line of the file with
// its number (see lineParameter).
bool everyPropertyNumbered(icalcomponent* component)
{
    for (icalproperty* p = icalcomponent_get_first_property(component, ICAL_ANY_PROPERTY); p;
         p = icalcomponent_get_next_property(component, ICAL_ANY_PROPERTY)) {
        if (!lineNumberOf(p))
            return false;
    }
    for (icalcomponent* child = icalcomponent_get_first_component(component, ICAL_ANY_COMPONENT); child;
         child = icalcomponent_get_next_component(component, ICAL_ANY_COMPONENT)) {
        if (!everyPropertyNumbered(child))
            return false;
    }
    return true;
}

// The document of an item file; with `file`, read for a rewrite (see lineParameter).
Document parseDocument(const QByteArray& text, const FileLines* file)
{
    const auto prepared = [&](bool keepUnreadable) {
        return preparedText(file ? *file : FileLines(text), file != nullptr, keepUnreadable);
    };
    // A text holding a NUL byte is read line by line too (see preparedText).
    Document document = parseCalendar(file || text.contains('\0') ? prepared(false) : text);
    // Only a document the library found fault with, or one with a line it did not read as
    // written, is read again with every line checked.
    if (document
        && (icalcomponent_count_errors(document.get()) > 0 || (file && !everyPropertyNumbered(document.get()))))
        return parseCalendar(prepared(true));
    return document;
}

const char* textOfValue(icalvalue* value)
{
    switch (value ? icalvalue_isa(value) : ICAL_NO_VALUE) {
    case ICAL_TEXT_VALUE: return icalvalue_get_text(value);
    case ICAL_X_VALUE: return icalvalue_get_x(value);
    default: return nullptr;
    }
}

void setTextOfValue(icalvalue* value, const QByteArray& text)
{
    if (icalvalue_isa(value) == ICAL_TEXT_VALUE)
        icalvalue_set_text(value, text.constData());
    else
        icalvalue_set_x(value, text.constData());
}

QByteArray libraryText(icalproperty* property)
{
    char* text = icalproperty_as_ical_string_r(property);
    QByteArray bytes(text);
    std::free(text);
    return bytes;
}

// The library's writer drops a carriage return inside a text, typed or read from a file (a
// bare CR, not ending a line, is part of the value, an identifier's among them), so the
// property is written with a byte it does not hold in the CR's place, put back afterwards.
QByteArray libraryTextKeepingCarriageReturns(icalproperty* property)
{
    const QByteArray plain = libraryText(property);
    icalvalue* value = icalproperty_get_value(property);
    const char* text = textOfValue(value);
    if (!text || !std::strchr(text, '\r'))
        return plain;
    const QByteArray original(text);
    char marker = 1;
    while (marker < 8 && (plain.contains(marker) || original.contains(marker)))
        ++marker;
    if (marker == 8)
        return plain;
    setTextOfValue(value, QByteArray(original).replace('\r', marker));
    QByteArray marked = libraryText(property);
    setTextOfValue(value, original);
    return marked.replace(marker, '\r');
}

// The number of the file's line `property` carries (see lineParameter); absent for a
// property the store made.
std::optional<qsizetype> fileLineOf(icalproperty* property, const FileLines& file)
{
    const std::optional<qsizetype> number = lineNumberOf(property);
    return number && *number >= 0 && *number < file.size() ? number : std::nullopt;
}

void writeComponent(icalcomponent* component, const FileLines& file, QSet<qsizetype>& written, QByteArray& out)
{
    const QByteArray kind = icalcomponent_kind_to_string(icalcomponent_isa(component));
    QByteArray begin = "BEGIN:" + kind + "\r\n";
    QByteArray end = "END:" + kind + "\r\n";
    QByteArray properties;
    for (icalproperty* p = icalcomponent_get_first_property(component, ICAL_ANY_PROPERTY); p;
         p = icalcomponent_get_next_property(component, ICAL_ANY_PROPERTY)) {
        const std::optional<qsizetype> line = fileLineOf(p, file);
        // An error note the library put in place of what it could not read is never written.
        if (!line && icalproperty_isa(p) == ICAL_XLICERROR_PROPERTY)
            continue;
        if (!line) {
            properties += libraryTextKeepingCarriageReturns(p);
            continue;
        }
        const char* name = icalproperty_get_property_name(p);
        if (qstrcmp(name, beginLineName) == 0)
            begin = file.written(*line);
        else if (qstrcmp(name, endLineName) == 0)
            end = file.written(*line);
        // The library reads a list ("CATEGORIES:a,b") as a property per value, each with the
        // line's number: the line is written once.
        else if (!written.contains(*line)) {
            written.insert(*line);
            properties += file.written(*line);
        }
    }
    out += begin + properties;
    for (icalcomponent* child = icalcomponent_get_first_component(component, ICAL_ANY_COMPONENT); child;
         child = icalcomponent_get_next_component(component, ICAL_ANY_COMPONENT))
        writeComponent(child, file, written, out);
    out += end;
}

// The document's text; `file` is the one it was read from for a rewrite, if any.
QByteArray serialize(icalcomponent* root, const FileLines& file = FileLines())
{
    QByteArray out = file.head();
    QSet<qsizetype> written;
    writeComponent(root, file, written, out);
    return out;
}

std::optional<QString> textOf(const char* value)
{
    return value ? std::optional(QString::fromUtf8(value)) : std::nullopt;
}

QList<icalcomponent*> components(icalcomponent* root, icalcomponent_kind kind)
{
    QList<icalcomponent*> found;
    for (icalcomponent* c = icalcomponent_get_first_component(root, kind); c;
         c = icalcomponent_get_next_component(root, kind))
        found.append(c);
    return found;
}

QList<icalproperty*> properties(icalcomponent* component, icalproperty_kind kind)
{
    QList<icalproperty*> found;
    for (icalproperty* p = icalcomponent_get_first_property(component, kind); p;
         p = icalcomponent_get_next_property(component, kind))
        found.append(p);
    return found;
}

void removeProperties(icalcomponent* component, icalproperty_kind kind)
{
    for (icalproperty* property : properties(component, kind)) {
        icalcomponent_remove_property(component, property);
        icalproperty_free(property);
    }
}

bool hasProperty(icalcomponent* component, icalproperty_kind kind)
{
    return icalcomponent_get_first_property(component, kind) != nullptr;
}

std::optional<QString> tzidOf(icalproperty* property)
{
    icalparameter* parameter = property ? icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER) : nullptr;
    return parameter ? textOf(icalparameter_get_tzid(parameter)) : std::nullopt;
}

QDate dateOf(const icaltimetype& time)
{
    return QDate(time.year, time.month, time.day);
}

QTime timeOf(const icaltimetype& time)
{
    return QTime(time.hour, time.minute, std::min(time.second, 59));
}

// Turns the value of a date or date-time property into an instant: a day is its midnight in
// the current zone; a zone named by TZID is the document's VTIMEZONE of that name, else the
// system zone of that name; a floating time, or one in a zone nobody knows, is read in the
// current zone.
class TimeReader {
public:
    TimeReader(icalcomponent* root, QTimeZone currentZone) : m_root(root), m_currentZone(std::move(currentZone)) {}

    QDateTime instant(const icaltimetype& time, icalproperty* property) const
    {
        if (time.is_date)
            return dateOf(time).startOfDay(m_currentZone);
        if (icaltime_is_utc(time))
            return QDateTime(dateOf(time), timeOf(time), QTimeZone::utc());
        const std::optional<QString> tzid = tzidOf(property);
        if (tzid) {
            if (icaltimezone* zone = documentZone(*tzid)) {
                icaltimetype local = time;
                local.zone = nullptr;
                return QDateTime::fromSecsSinceEpoch(icaltime_as_timet_with_zone(local, zone), QTimeZone::utc());
            }
            if (const QTimeZone system = systemZone(*tzid); system.isValid())
                return QDateTime(dateOf(time), timeOf(time), system);
        }
        return QDateTime(dateOf(time), timeOf(time), m_currentZone);
    }

    // A time zone for the wall-clock fields of a TZID value: the system zone of that name
    // when it agrees with the document's, else the document's offset at that moment.
    std::optional<QTimeZone> zoneOf(const icaltimetype& time, icalproperty* property) const
    {
        if (time.is_date)
            return std::nullopt;
        if (icaltime_is_utc(time))
            return QTimeZone::utc();
        const std::optional<QString> tzid = tzidOf(property);
        if (!tzid)
            return std::nullopt;
        const QTimeZone system = systemZone(*tzid);
        if (documentZone(*tzid)) {
            const QDateTime at = instant(time, property);
            const int offset = int(at.secsTo(QDateTime(dateOf(time), timeOf(time), QTimeZone::utc())));
            if (system.isValid() && system.offsetFromUtc(at) == offset)
                return system;
            return QTimeZone(offset);
        }
        return system.isValid() ? std::optional(system) : std::nullopt;
    }

    const QTimeZone& currentZone() const noexcept { return m_currentZone; }

private:
    icaltimezone* documentZone(const QString& tzid) const
    {
        return icalcomponent_get_timezone(m_root, tzid.toUtf8().constData());
    }
    static QTimeZone systemZone(const QString& tzid)
    {
        const QByteArray id = tzid.toUtf8();
        return QTimeZone::isTimeZoneIdAvailable(id) ? QTimeZone(id) : QTimeZone();
    }

    icalcomponent* m_root;
    QTimeZone m_currentZone;
};

icaltimetype utcTime(const QDateTime& instant)
{
    return icaltime_from_timet_with_zone(instant.toSecsSinceEpoch(), 0, icaltimezone_get_utc_timezone());
}

icaltimetype wallTime(const QDate& date, const QTime& time, bool isDate)
{
    icaltimetype value = icaltime_null_time();
    value.year = date.year();
    value.month = date.month();
    value.day = date.day();
    value.is_date = isDate ? 1 : 0;
    if (!isDate) {
        value.hour = time.hour();
        value.minute = time.minute();
        value.second = time.second();
    }
    return value;
}

QString offsetText(int seconds)
{
    const int minutes = std::abs(seconds) / 60;
    return QStringLiteral("%1%2%3")
        .arg(QChar(seconds < 0 ? u'-' : u'+'))
        .arg(minutes / 60, 2, 10, QChar(u'0'))
        .arg(minutes % 60, 2, 10, QChar(u'0'));
}

// A VTIMEZONE for the zone around a moment: its transitions from a year before to two years
// after, enough for any reader to place that moment (and a year's worth of neighbours).
QByteArray vtimezone(const QTimeZone& zone, const QDateTime& around)
{
    QByteArray text = "BEGIN:VTIMEZONE\r\nTZID:" + zone.id() + "\r\n";
    const QTimeZone::OffsetDataList transitions = zone.transitions(around.addYears(-1), around.addYears(2));
    const auto part = [&](bool daylight, const QDateTime& atUtc, int from, int to, const QString& name) {
        const QByteArray kind = daylight ? "DAYLIGHT" : "STANDARD";
        text += "BEGIN:" + kind
                + "\r\nDTSTART:" + atUtc.toUTC().addSecs(from).toString(QStringLiteral("yyyyMMdd'T'HHmmss")).toLatin1()
                + "\r\nTZOFFSETFROM:" + offsetText(from).toLatin1() + "\r\nTZOFFSETTO:" + offsetText(to).toLatin1();
        if (!name.isEmpty())
            text += "\r\nTZNAME:" + name.toUtf8();
        text += "\r\nEND:" + kind + "\r\n";
    };
    if (transitions.isEmpty()) {
        const int offset = zone.offsetFromUtc(around);
        part(zone.isDaylightTime(around), QDateTime(QDate(1970, 1, 1), QTime(0, 0), QTimeZone::utc()), offset, offset,
             zone.abbreviation(around));
    }
    for (const QTimeZone::OffsetData& transition : transitions) {
        const int from = zone.offsetFromUtc(transition.atUtc.addSecs(-1));
        part(transition.daylightTimeOffset != 0, transition.atUtc, from, transition.offsetFromUtc,
             transition.abbreviation);
    }
    return text + "END:VTIMEZONE\r\n";
}

// Adds the VTIMEZONE of the zone unless the document has one of that name.
void ensureTimeZone(icalcomponent* root, const QTimeZone& zone, const QDateTime& around)
{
    if (icalcomponent_get_timezone(root, zone.id().constData()))
        return;
    icalcomponent* definition = icalparser_parse_string(vtimezone(zone, around).constData());
    if (definition)
        icalcomponent_add_component(root, definition);
}

// A zone that is written by name: a system zone other than UTC and fixed offsets.
bool writableByName(const QTimeZone& zone)
{
    return zone.isValid() && zone.id() != "UTC" && QTimeZone::isTimeZoneIdAvailable(zone.id())
           && !zone.id().startsWith("UTC");
}

// Sets a date-time property: a day, a floating time, a UTC time or a time in a named zone.
void setTime(icalcomponent* root, icalcomponent* component, icalproperty_kind kind, const QDate& date,
             const std::optional<QTime>& time, const std::optional<QTimeZone>& zone)
{
    removeProperties(component, kind);
    icalproperty* property = icalproperty_new(kind);
    if (!time) {
        icalproperty_set_value(property, icalvalue_new_date(wallTime(date, QTime(), true)));
    } else if (zone && writableByName(*zone)) {
        icalproperty_set_value(property, icalvalue_new_datetime(wallTime(date, *time, false)));
        icalproperty_add_parameter(property, icalparameter_new_tzid(zone->id().constData()));
        ensureTimeZone(root, *zone, QDateTime(date, *time, *zone));
    } else if (zone) {
        icalproperty_set_value(property, icalvalue_new_datetime(utcTime(QDateTime(date, *time, *zone))));
    } else {
        icalproperty_set_value(property, icalvalue_new_datetime(wallTime(date, *time, false)));
    }
    icalcomponent_add_property(component, property);
}

void setText(icalcomponent* component, icalproperty_kind kind, const std::optional<QString>& value)
{
    removeProperties(component, kind);
    if (!value)
        return;
    icalproperty* property = icalproperty_new(kind);
    icalproperty_set_value(property, icalvalue_new_text(value->toUtf8().constData()));
    icalcomponent_add_property(component, property);
}

// A property the store changes is a new one, never one changed in place: one read from the
// file would write the file's line back (see lineParameter).
void setStatus(icalcomponent* component, icalproperty_status status)
{
    removeProperties(component, ICAL_STATUS_PROPERTY);
    icalcomponent_add_property(component, icalproperty_new_status(status));
}

void setUtc(icalcomponent* component, icalproperty_kind kind, const std::optional<QDateTime>& instant)
{
    removeProperties(component, kind);
    if (!instant)
        return;
    icalproperty* property = icalproperty_new(kind);
    icalproperty_set_value(property, icalvalue_new_datetime(utcTime(*instant)));
    icalcomponent_add_property(component, property);
}

std::optional<QDateTime> utcProperty(icalcomponent* component, icalproperty_kind kind, const TimeReader& reader)
{
    icalproperty* property = icalcomponent_get_first_property(component, kind);
    if (!property)
        return std::nullopt;
    const icaltimetype time = icalvalue_get_datetime(icalproperty_get_value(property));
    if (icaltime_is_null_time(time) || !dateOf(time).isValid())
        return std::nullopt;
    return reader.instant(time, property);
}

Document newDocument()
{
    Document document(icalcomponent_new(ICAL_VCALENDAR_COMPONENT), icalcomponent_free);
    icalcomponent_add_property(document.get(), icalproperty_new_version("2.0"));
    icalcomponent_add_property(document.get(), icalproperty_new_prodid("-//Vesk//Vesk Calendar Store//EN"));
    return document;
}

// ---- Participants and codes ----

QString addressOf(const char* value)
{
    QString address = QString::fromUtf8(value ? value : "");
    if (address.startsWith(u"mailto:", Qt::CaseInsensitive))
        address = address.mid(7);
    return address.toLower();
}

StoreParticipant participant(icalproperty* property, const char* value, const QStringList& ownerAddresses,
                             bool attendee)
{
    StoreParticipant result;
    if (icalparameter* cn = icalproperty_get_first_parameter(property, ICAL_CN_PARAMETER))
        result.name = textOf(icalparameter_get_cn(cn));
    result.url = QString::fromUtf8(value ? value : "");
    // Absent parameters take the defaults iCalendar gives attendees; an organizer answers nothing.
    icalparameter* partstat = icalproperty_get_first_parameter(property, ICAL_PARTSTAT_PARAMETER);
    switch (partstat ? icalparameter_get_partstat(partstat)
                     : (attendee ? ICAL_PARTSTAT_NEEDSACTION : ICAL_PARTSTAT_NONE)) {
    case ICAL_PARTSTAT_NEEDSACTION: result.status = ParticipantStatus::pending; break;
    case ICAL_PARTSTAT_ACCEPTED: result.status = ParticipantStatus::accepted; break;
    case ICAL_PARTSTAT_DECLINED: result.status = ParticipantStatus::declined; break;
    case ICAL_PARTSTAT_TENTATIVE: result.status = ParticipantStatus::tentative; break;
    case ICAL_PARTSTAT_DELEGATED: result.status = ParticipantStatus::delegated; break;
    case ICAL_PARTSTAT_COMPLETED: result.status = ParticipantStatus::completed; break;
    case ICAL_PARTSTAT_INPROCESS: result.status = ParticipantStatus::inProcess; break;
    default: result.status = ParticipantStatus::unknown;
    }
    icalparameter* role = icalproperty_get_first_parameter(property, ICAL_ROLE_PARAMETER);
    switch (role ? icalparameter_get_role(role) : (attendee ? ICAL_ROLE_REQPARTICIPANT : ICAL_ROLE_NONE)) {
    case ICAL_ROLE_REQPARTICIPANT: result.role = ParticipantRole::required; break;
    case ICAL_ROLE_OPTPARTICIPANT: result.role = ParticipantRole::optional; break;
    case ICAL_ROLE_CHAIR: result.role = ParticipantRole::chair; break;
    case ICAL_ROLE_NONPARTICIPANT: result.role = ParticipantRole::nonParticipant; break;
    default: result.role = ParticipantRole::unknown;
    }
    icalparameter* cutype = icalproperty_get_first_parameter(property, ICAL_CUTYPE_PARAMETER);
    switch (cutype ? icalparameter_get_cutype(cutype) : ICAL_CUTYPE_INDIVIDUAL) {
    case ICAL_CUTYPE_INDIVIDUAL: result.type = ParticipantType::person; break;
    case ICAL_CUTYPE_ROOM: result.type = ParticipantType::room; break;
    case ICAL_CUTYPE_RESOURCE: result.type = ParticipantType::resource; break;
    case ICAL_CUTYPE_GROUP: result.type = ParticipantType::group; break;
    default: result.type = ParticipantType::unknown;
    }
    result.isCurrentUser = ownerAddresses.contains(addressOf(value));
    return result;
}

EventStatus eventStatus(icalcomponent* component)
{
    switch (icalcomponent_get_status(component)) {
    case ICAL_STATUS_CONFIRMED: return EventStatus::confirmed;
    case ICAL_STATUS_TENTATIVE: return EventStatus::tentative;
    case ICAL_STATUS_CANCELLED: return EventStatus::canceled;
    default: return EventStatus::none;
    }
}

EventAvailability availability(icalcomponent* component)
{
    icalproperty* transp = icalcomponent_get_first_property(component, ICAL_TRANSP_PROPERTY);
    return transp && icalproperty_get_transp(transp) == ICAL_TRANSP_TRANSPARENT ? EventAvailability::free
                                                                                : EventAvailability::busy;
}

QJsonObject readSettings(const QString& path)
{
    return QJsonDocument::fromJson(readPersonalDataItem(path).value_or(QByteArray())).object();
}

CalendarSourceType sourceType(const QString& word)
{
    const QString lowered = word.toLower();
    if (lowered == u"exchange")
        return CalendarSourceType::exchange;
    if (lowered == u"caldav")
        return CalendarSourceType::calDAV;
    if (lowered == u"mobileme")
        return CalendarSourceType::mobileMe;
    return CalendarSourceType::local;
}

} // namespace

// ---- Items ----

struct VdirCalendarStore::ItemFile {
    QString path;
    Document document;
    // The file's lines, when it was read for a rewrite.
    FileLines file;

    // What an event without a UID goes by: the file's name without ".ics", as a contact
    // without one goes by its file's. Reminders without a UID are not listed.
    QString fallbackIdentifier(CalendarEntity entity) const
    {
        return entity == CalendarEntity::event ? QFileInfo(path).fileName().chopped(4) : QString();
    }
};

namespace {

// The component's UID; `fallback` (the file's name without ".ics") for an event without one,
// so that it can still be told apart and found again.
QString uidOf(icalcomponent* component, const QString& fallback)
{
    const char* uid = icalcomponent_get_uid(component);
    return uid && *uid ? QString::fromUtf8(uid) : fallback;
}

// Everything an event component says, before its occurrences are laid out.
struct EventFacts {
    icalcomponent* component = nullptr;
    icaltimetype start{};
    QDateTime startInstant;
    QDateTime endInstant;
    qint64 allDayLength = 0; // days, for an all-day event
};

EventFacts eventFacts(icalcomponent* component, const TimeReader& reader)
{
    EventFacts facts;
    facts.component = component;
    facts.start = icalcomponent_get_dtstart(component);
    icalproperty* startProperty = icalcomponent_get_first_property(component, ICAL_DTSTART_PROPERTY);
    facts.startInstant = reader.instant(facts.start, startProperty);
    icalproperty* endProperty = icalcomponent_get_first_property(component, ICAL_DTEND_PROPERTY);
    const icaltimetype end = icalcomponent_get_dtend(component);
    if (facts.start.is_date) {
        const QDate first = dateOf(facts.start);
        const QDate last = endProperty && !icaltime_is_null_time(end) ? dateOf(end) : first;
        facts.allDayLength = std::max<qint64>(1, first.daysTo(last));
        facts.endInstant = first.addDays(facts.allDayLength).startOfDay(reader.currentZone());
    } else if (!icaltime_is_null_time(end)) {
        facts.endInstant = std::max(facts.startInstant, reader.instant(end, endProperty ? endProperty : startProperty));
    } else {
        facts.endInstant = facts.startInstant;
    }
    return facts;
}

StoreEvent eventOf(const EventFacts& facts, const VdirCalendarStore::Collection& collection, const TimeReader& reader,
                   bool repeats, const QString& identifier)
{
    icalcomponent* c = facts.component;
    StoreEvent event;
    event.identifier = identifier;
    event.calendar = collection.calendar;
    event.title = textOf(icalcomponent_get_summary(c));
    event.start = facts.startInstant;
    event.end = facts.endInstant;
    event.allDay = facts.start.is_date;
    event.location = textOf(icalcomponent_get_location(c));
    event.notes = textOf(icalcomponent_get_description(c));
    if (icalproperty* url = icalcomponent_get_first_property(c, ICAL_URL_PROPERTY))
        event.url = textOf(icalproperty_get_url(url));
    event.status = eventStatus(c);
    event.availability = availability(c);
    const QList<icalproperty*> attendees = properties(c, ICAL_ATTENDEE_PROPERTY);
    if (!attendees.isEmpty()) {
        QList<StoreParticipant> list;
        for (icalproperty* attendee : attendees)
            list.append(participant(attendee, icalproperty_get_attendee(attendee), collection.ownerAddresses, true));
        event.attendees = list;
    }
    if (icalproperty* organizer = icalcomponent_get_first_property(c, ICAL_ORGANIZER_PROPERTY))
        event.organizer
            = participant(organizer, icalproperty_get_organizer(organizer), collection.ownerAddresses, false);
    event.lastModified = utcProperty(c, ICAL_LASTMODIFIED_PROPERTY, reader);
    event.hasRecurrenceRules = repeats;
    return event;
}

// A wall-clock time as one comparable number, whatever its zone.
qint64 wallKey(int year, int month, int day, int hour, int minute, int second)
{
    return ((((qint64(year) * 100 + month) * 100 + day) * 100 + hour) * 100 + minute) * 100 + second;
}

qint64 wallKey(const QDateTime& utc)
{
    const QDate d = utc.date();
    const QTime t = utc.time();
    return wallKey(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second());
}

// Moves a series' iterator on to a wall-clock time, so that a long series is not walked
// from its first occurrence (a calendar computation each). The library lands on exactly
// the occurrences such a walk reaches for daily and longer rules in the Gregorian calendar
// without COUNT; the others are walked as before.
void skipToWallTime(icalrecur_iterator* iterator, const icalrecurrencetype& rule, const icaltimetype& first,
                    const QDateTime& wall)
{
    const bool daysOrLonger = rule.freq == ICAL_DAILY_RECURRENCE || rule.freq == ICAL_WEEKLY_RECURRENCE
                              || rule.freq == ICAL_MONTHLY_RECURRENCE || rule.freq == ICAL_YEARLY_RECURRENCE;
    if (!daysOrLonger || rule.count > 0 || rule.rscale
        || wallKey(wall) <= wallKey(first.year, first.month, first.day, first.hour, first.minute, first.second))
        return;
    icaltimetype start = wallTime(wall.date(), wall.time(), first.is_date);
    start.zone = first.zone;
    icalrecur_iterator_set_start(iterator, start);
}

// The instants at which a repeating event starts, the first included, without exceptions,
// from those that may still run into `from` up to `until`.
QList<std::pair<QDateTime, icaltimetype>> occurrenceStarts(const EventFacts& facts, const TimeReader& reader,
                                                           const QDateTime& from, const QDateTime& until)
{
    icalproperty* startProperty = icalcomponent_get_first_property(facts.component, ICAL_DTSTART_PROPERTY);
    QList<std::pair<QDateTime, icaltimetype>> starts{{facts.startInstant, facts.start}};
    // Turning a wall-clock time into an instant is the costly part of a long series; times
    // more than two days (beyond any zone's offset) before the range, less the event's own
    // length, or after it, are judged on their wall clock alone.
    const qint64 length
        = facts.start.is_date ? facts.allDayLength * 86'400 : facts.startInstant.secsTo(facts.endInstant);
    const QDateTime earliestWall = from.toUTC().addSecs(-length - 2 * 86'400);
    const qint64 earliest = wallKey(earliestWall);
    const qint64 latest = wallKey(until.toUTC().addSecs(2 * 86'400));
    for (icalproperty* rule : properties(facts.component, ICAL_RRULE_PROPERTY)) {
        const icalrecurrencetype recurrence = icalproperty_get_rrule(rule);
        icalrecur_iterator* iterator = icalrecur_iterator_new(recurrence, facts.start);
        if (!iterator)
            continue;
        skipToWallTime(iterator, recurrence, facts.start, earliestWall);
        for (icaltimetype next = icalrecur_iterator_next(iterator); !icaltime_is_null_time(next);
             next = icalrecur_iterator_next(iterator)) {
            const qint64 key = wallKey(next.year, next.month, next.day, next.hour, next.minute, next.second);
            if (key > latest)
                break;
            if (key < earliest)
                continue;
            next.is_date = facts.start.is_date;
            const QDateTime instant = reader.instant(next, startProperty);
            if (instant > until)
                break;
            starts.append({instant, next});
        }
        icalrecur_iterator_free(iterator);
    }
    for (icalproperty* extra : properties(facts.component, ICAL_RDATE_PROPERTY)) {
        const icaldatetimeperiodtype value = icalproperty_get_rdate(extra);
        const icaltimetype time = icaltime_is_null_time(value.time) ? value.period.start : value.time;
        if (!icaltime_is_null_time(time))
            starts.append({reader.instant(time, extra), time});
    }
    QList<QDateTime> excluded;
    for (icalproperty* exception : properties(facts.component, ICAL_EXDATE_PROPERTY))
        excluded.append(reader.instant(icalproperty_get_exdate(exception), exception));
    std::stable_sort(starts.begin(), starts.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<std::pair<QDateTime, icaltimetype>> kept;
    for (const auto& start : starts) {
        if (!excluded.contains(start.first) && (kept.isEmpty() || kept.last().first != start.first))
            kept.append(start);
    }
    return kept;
}

bool overlaps(const QDateTime& start, const QDateTime& end, const QDateTime& rangeStart, const QDateTime& rangeEnd)
{
    return start < rangeEnd && (end > rangeStart || start == rangeStart);
}

// Every occurrence of the events of one document that overlaps the range, in the order of
// the document's components and then of time.
QList<StoreEvent> documentEvents(icalcomponent* root, const VdirCalendarStore::Collection& collection,
                                 const TimeReader& reader, const QDateTime& rangeStart, const QDateTime& rangeEnd,
                                 const QString& fallbackIdentifier)
{
    const QList<icalcomponent*> all = components(root, ICAL_VEVENT_COMPONENT);
    // Moved or changed occurrences, by the series they belong to.
    std::map<QString, QList<icalcomponent*>> overrides;
    for (icalcomponent* c : all) {
        if (hasProperty(c, ICAL_RECURRENCEID_PROPERTY))
            overrides[uidOf(c, fallbackIdentifier)].append(c);
    }
    QList<StoreEvent> found;
    for (icalcomponent* c : all) {
        if (hasProperty(c, ICAL_RECURRENCEID_PROPERTY))
            continue;
        const QString identifier = uidOf(c, fallbackIdentifier);
        const EventFacts facts = eventFacts(c, reader);
        if (!facts.startInstant.isValid())
            continue;
        const bool repeats = hasProperty(c, ICAL_RRULE_PROPERTY);
        if (!repeats && !hasProperty(c, ICAL_RDATE_PROPERTY)) {
            if (overlaps(facts.startInstant, facts.endInstant, rangeStart, rangeEnd))
                found.append(eventOf(facts, collection, reader, false, identifier));
            continue;
        }
        // The replacements by the instant of the occurrence they replace. An all-day series'
        // occurrence is a day: a replacement that names it by a time (in UTC, as invitations
        // do) replaces the occurrence of that day.
        std::map<qint64, icalcomponent*> moved;
        for (icalcomponent* replacement : overrides[identifier]) {
            icaltimetype replaced = icalcomponent_get_recurrenceid(replacement);
            if (facts.start.is_date)
                replaced.is_date = 1;
            const QDateTime instant
                = reader.instant(replaced, icalcomponent_get_first_property(replacement, ICAL_RECURRENCEID_PROPERTY));
            moved[instant.toSecsSinceEpoch()] = replacement;
        }
        const qint64 length = facts.startInstant.secsTo(facts.endInstant);
        QList<StoreEvent> occurrences;
        for (const auto& [instant, time] : occurrenceStarts(facts, reader, rangeStart, rangeEnd)) {
            if (moved.contains(instant.toSecsSinceEpoch()))
                continue;
            EventFacts occurrence = facts;
            occurrence.start = time;
            occurrence.startInstant = instant;
            occurrence.endInstant = facts.start.is_date
                                        ? dateOf(time).addDays(facts.allDayLength).startOfDay(reader.currentZone())
                                        : instant.addSecs(length);
            if (overlaps(occurrence.startInstant, occurrence.endInstant, rangeStart, rangeEnd))
                occurrences.append(eventOf(occurrence, collection, reader, repeats, identifier));
        }
        for (const auto& [replacedStart, replacement] : moved) {
            const EventFacts facts = eventFacts(replacement, reader);
            if (overlaps(facts.startInstant, facts.endInstant, rangeStart, rangeEnd))
                occurrences.append(eventOf(facts, collection, reader, repeats, identifier));
        }
        std::stable_sort(occurrences.begin(), occurrences.end(),
                         [](const StoreEvent& a, const StoreEvent& b) { return a.start < b.start; });
        found.append(occurrences);
    }
    return found;
}

std::optional<DueDateComponents> dueOf(icalcomponent* component, const TimeReader& reader)
{
    icalproperty* property = icalcomponent_get_first_property(component, ICAL_DUE_PROPERTY);
    if (!property)
        return std::nullopt;
    const icaltimetype due = icalproperty_get_due(property);
    if (icaltime_is_null_time(due))
        return std::nullopt;
    DueDateComponents components{due.year, due.month, due.day};
    if (!due.is_date) {
        components.hour = due.hour;
        components.minute = due.minute;
        components.second = due.second;
        components.timeZone = reader.zoneOf(due, property);
    }
    return components;
}

StoreReminder reminderOf(icalcomponent* c, const QString& calendarIdentifier, const TimeReader& reader)
{
    StoreReminder reminder;
    reminder.identifier = QString::fromUtf8(icalcomponent_get_uid(c));
    reminder.calendarIdentifier = calendarIdentifier;
    reminder.title = textOf(icalcomponent_get_summary(c));
    reminder.notes = textOf(icalcomponent_get_description(c));
    reminder.completionDate = utcProperty(c, ICAL_COMPLETED_PROPERTY, reader);
    reminder.completed = icalcomponent_get_status(c) == ICAL_STATUS_COMPLETED || reminder.completionDate.has_value();
    reminder.creationDate = utcProperty(c, ICAL_CREATED_PROPERTY, reader);
    reminder.lastModifiedDate = utcProperty(c, ICAL_LASTMODIFIED_PROPERTY, reader);
    reminder.due = dueOf(c, reader);
    return reminder;
}

// The master component of the item of that UID (the one without RECURRENCE-ID); an event
// without a UID goes by `fallbackIdentifier`.
icalcomponent* masterOf(icalcomponent* root, icalcomponent_kind kind, const QString& uid,
                        const QString& fallbackIdentifier = QString())
{
    for (icalcomponent* c : components(root, kind)) {
        if (uidOf(c, fallbackIdentifier) == uid && !hasProperty(c, ICAL_RECURRENCEID_PROPERTY))
            return c;
    }
    return nullptr;
}

} // namespace

VdirCalendarStore::VdirCalendarStore(QString root, std::shared_ptr<const Clock> clock,
                                     std::function<QTimeZone()> currentZone, Log log)
    : m_root(QDir::cleanPath(std::move(root))),
      m_clock(std::move(clock)),
      m_currentZone(std::move(currentZone)),
      m_log(std::move(log))
{}

QString VdirCalendarStore::defaultRoot(const QProcessEnvironment& environment)
{
    return personalDataRoot(environment, QStringLiteral("VESK_CALENDARS_DIR"), QStringLiteral("calendars"));
}

VdirCalendarStore::Log VdirCalendarStore::defaultLog()
{
    return [](const QString& message) { ShellDebugLogger::log(message); };
}

// ---- Folders ----

QList<VdirCalendarStore::Collection> VdirCalendarStore::collections() const
{
    const QFileInfo root(m_root);
    if (!root.exists())
        return {};
    if (!root.isDir() || !root.isReadable())
        throw storeError(unreadableRoot, QStringLiteral("The calendar folder cannot be read."));
    QList<Collection> found;
    for (const QString& sourceName : personalDataFolders(m_root)) {
        const QString sourceFolder = m_root + u'/' + sourceName;
        const QJsonObject settings = readSettings(sourceFolder + u'/' + QLatin1String(sourceSettingsName));
        const CalendarSource source{sourceName, settings.value(u"title").toString(sourceName),
                                    sourceType(settings.value(u"type").toString())};
        QStringList owners;
        for (const QJsonValue& address : settings.value(u"ownerAddresses").toArray())
            owners.append(addressOf(address.toString().toUtf8().constData()));
        for (const QString& collectionName : personalDataFolders(sourceFolder)) {
            Collection collection;
            collection.folder = sourceFolder + u'/' + collectionName;
            const QJsonObject options = readSettings(collection.folder + u'/' + QLatin1String(collectionSettingsName));
            const QString title = text::trimmed(QString::fromUtf8(
                readPersonalDataItem(collection.folder + QStringLiteral("/displayname")).value_or(QByteArray())));
            collection.calendar = {
                options.value(u"identifier").toString(sourceName + u'/' + collectionName),
                title.isEmpty() ? collectionName : title,
                source,
                !options.value(u"readOnly").toBool(false),
            };
            if (options.value(u"components").isArray()) {
                const QJsonArray kinds = options.value(u"components").toArray();
                collection.events = kinds.contains(QStringLiteral("VEVENT"));
                collection.reminders = kinds.contains(QStringLiteral("VTODO"));
            }
            collection.defaultForNewReminders = options.value(u"defaultForNewReminders").toBool(false);
            collection.ownerAddresses = owners;
            found.append(collection);
        }
    }
    return found;
}

QList<StoreCalendar> VdirCalendarStore::calendars(CalendarEntity entity) const
{
    QList<StoreCalendar> found;
    for (const Collection& collection : collections()) {
        if (entity == CalendarEntity::event ? collection.events : collection.reminders)
            found.append(collection.calendar);
    }
    return found;
}

QList<CalendarSource> VdirCalendarStore::sources() const
{
    QList<CalendarSource> found;
    const QFileInfo root(m_root);
    if (root.exists() && (!root.isDir() || !root.isReadable()))
        throw storeError(unreadableRoot, QStringLiteral("The calendar folder cannot be read."));
    for (const QString& sourceName : personalDataFolders(m_root)) {
        const QJsonObject settings
            = readSettings(m_root + u'/' + sourceName + u'/' + QLatin1String(sourceSettingsName));
        found.append({sourceName, settings.value(u"title").toString(sourceName),
                      sourceType(settings.value(u"type").toString())});
    }
    if (found.isEmpty())
        found.append({QString::fromLatin1(implicitSourceFolder), QString::fromLatin1(implicitSourceFolder),
                      CalendarSourceType::local});
    return found;
}

std::optional<StoreCalendar> VdirCalendarStore::defaultCalendarForNewReminders() const
{
    const QList<Collection> all = collections();
    for (const Collection& collection : all) {
        if (collection.reminders && collection.defaultForNewReminders)
            return collection.calendar;
    }
    for (const Collection& collection : all) {
        if (collection.reminders && collection.calendar.allowsContentModifications)
            return collection.calendar;
    }
    return std::nullopt;
}

StoreCalendar VdirCalendarStore::saveReminderCalendar(const QString& title, const CalendarSource& source)
{
    // The source's identifier is its folder's name; anything else must not reach a path.
    if (source.identifier.isEmpty() || source.identifier.contains(u'/') || source.identifier.startsWith(u'.'))
        throw storeError(noSuchCalendar, QStringLiteral("The calendar account cannot hold a new list."));
    const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString folder = m_root + u'/' + source.identifier + u'/' + name;
    try {
        makeFolder(m_root, 0700);
        const FileLock lock(m_root, FileLock::Links::follow);
        // Another process may have made the list while this one waited for the lock.
        for (const Collection& collection : collections()) {
            if (collection.reminders && text::canonicallyEqual(collection.calendar.title, title))
                return collection.calendar;
        }
        makeFolder(folder, 0700);
        writeFileAtomically(folder + QStringLiteral("/displayname"), title.toUtf8(), 0600);
        const QJsonObject options{{QStringLiteral("components"), QJsonArray{QStringLiteral("VTODO")}}};
        writeFileAtomically(folder + u'/' + QLatin1String(collectionSettingsName),
                            QJsonDocument(options).toJson(QJsonDocument::Indented), 0600);
    } catch (const PlatformError&) {
        throw;
    } catch (const Error& error) {
        throw storeError(writeFailed, error.description());
    }
    for (const Collection& collection : collections()) {
        if (collection.folder == folder)
            return collection.calendar;
    }
    throw storeError(writeFailed, QStringLiteral("The new list could not be read back."));
}

VdirCalendarStore::Collection VdirCalendarStore::writableCollection(const QString& identifier,
                                                                    CalendarEntity entity) const
{
    for (const Collection& collection : collections()) {
        if (collection.calendar.identifier != identifier
            || !(entity == CalendarEntity::event ? collection.events : collection.reminders))
            continue;
        if (!collection.calendar.allowsContentModifications)
            throw storeError(readOnlyCalendar,
                             QStringLiteral("The calendar \"%1\" is read-only.").arg(collection.calendar.title));
        return collection;
    }
    throw storeError(noSuchCalendar, QStringLiteral("The calendar no longer exists."));
}

std::optional<VdirCalendarStore::ItemFile> VdirCalendarStore::itemOf(const Collection& collection, const QString& name,
                                                                     const std::optional<QByteArray>& bytes,
                                                                     bool forRewrite) const
{
    const FileLines file = bytes && forRewrite ? FileLines(*bytes) : FileLines();
    Document document = bytes ? parseDocument(*bytes, forRewrite ? &file : nullptr) : nullptr;
    if (!document) {
        m_log(QStringLiteral("calendar-store skipped an unreadable item %1 in %2")
                  .arg(name, collection.calendar.identifier));
        return std::nullopt;
    }
    return ItemFile{collection.folder + u'/' + name, std::move(document), file};
}

bool VdirCalendarStore::visitItems(const Collection& collection, const std::function<bool(ItemFile&)>& visit) const
{
    for (const QString& name : personalDataItemNames(collection.folder, QStringLiteral(".ics"))) {
        std::optional<ItemFile> item = itemOf(collection, name, readPersonalDataItem(collection.folder + u'/' + name));
        if (item && !visit(*item))
            return false;
    }
    return true;
}

std::optional<std::pair<VdirCalendarStore::Collection, VdirCalendarStore::ItemFile>>
VdirCalendarStore::findItem(const QString& uid, CalendarEntity entity) const
{
    const icalcomponent_kind kind = entity == CalendarEntity::event ? ICAL_VEVENT_COMPONENT : ICAL_VTODO_COMPONENT;
    std::optional<std::pair<Collection, ItemFile>> found;
    for (const Collection& collection : collections()) {
        const bool searchOn = visitItems(collection, [&](ItemFile& item) {
            if (!masterOf(item.document.get(), kind, uid, item.fallbackIdentifier(entity)))
                return true;
            found.emplace(collection, std::move(item));
            return false;
        });
        if (!searchOn)
            break;
    }
    return found;
}

bool VdirCalendarStore::withLockedItem(
    const QString& uid, CalendarEntity entity,
    const std::function<void(const Collection&, ItemFile&, const PersonalDataItemFile&)>& work)
{
    const auto found = findItem(uid, entity);
    if (!found)
        return false;
    const Collection& collection = found->first;
    const QString name = QFileInfo(found->second.path).fileName();
    try {
        const FileLock lock(collection.folder, FileLock::Links::follow);
        // Read again under the lock, another writer may have saved the item since, and through
        // the folder locked: a sync tool may point the collection's link at a new copy meanwhile.
        const PersonalDataItemFile file(lock.descriptor(), name, m_root);
        std::optional<ItemFile> item = itemOf(collection, name, file.read(), true);
        const icalcomponent_kind kind = entity == CalendarEntity::event ? ICAL_VEVENT_COMPONENT : ICAL_VTODO_COMPONENT;
        if (!item || !masterOf(item->document.get(), kind, uid, item->fallbackIdentifier(entity)))
            return false;
        work(collection, *item, file);
        return true;
    } catch (const PlatformError&) {
        throw;
    } catch (const Error& error) {
        throw storeError(writeFailed, error.description());
    }
}

// ---- Events ----

QList<StoreEvent> VdirCalendarStore::events(const QDateTime& start, const QDateTime& end,
                                            const QList<StoreCalendar>& calendars) const
{
    const QTimeZone zone = m_currentZone();
    QList<StoreEvent> found;
    for (const Collection& collection : collections()) {
        const bool searched = collection.events && std::any_of(calendars.begin(), calendars.end(), [&](const auto& c) {
                                  return c.identifier == collection.calendar.identifier;
                              });
        if (!searched)
            continue;
        visitItems(collection, [&](const ItemFile& item) {
            found.append(documentEvents(item.document.get(), collection, TimeReader(item.document.get(), zone), start,
                                        end, item.fallbackIdentifier(CalendarEntity::event)));
            return true;
        });
    }
    return found;
}

std::optional<StoreEvent> VdirCalendarStore::event(const QString& identifier) const
{
    const auto found = findItem(identifier, CalendarEntity::event);
    if (!found)
        return std::nullopt;
    icalcomponent* root = found->second.document.get();
    const TimeReader reader(root, m_currentZone());
    const QString fallback = found->second.fallbackIdentifier(CalendarEntity::event);
    icalcomponent* master = masterOf(root, ICAL_VEVENT_COMPONENT, identifier, fallback);
    const EventFacts facts = eventFacts(master, reader);
    const QList<StoreEvent> first
        = documentEvents(root, found->first, reader, facts.startInstant, facts.endInstant, fallback);
    for (const StoreEvent& event : first) {
        if (event.identifier == identifier)
            return event;
    }
    return eventOf(facts, found->first, reader, hasProperty(master, ICAL_RRULE_PROPERTY), identifier);
}

StoreEvent VdirCalendarStore::saveEvent(const NewStoreEvent& event)
{
    const Collection collection = writableCollection(event.calendarIdentifier, CalendarEntity::event);
    const QTimeZone zone = m_currentZone();
    const QDateTime now = m_clock->now();
    const QString uid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    Document document = newDocument();
    icalcomponent* root = document.get();
    icalcomponent* component = icalcomponent_new(ICAL_VEVENT_COMPONENT);
    icalcomponent_add_component(root, component);
    icalcomponent_set_uid(component, uid.toUtf8().constData());
    setUtc(component, ICAL_DTSTAMP_PROPERTY, now);
    setUtc(component, ICAL_CREATED_PROPERTY, now);
    setUtc(component, ICAL_LASTMODIFIED_PROPERTY, now);
    setText(component, ICAL_SUMMARY_PROPERTY, event.title);
    const auto setBoundary = [&](icalproperty_kind kind, const QDateTime& instant) {
        const QDateTime local = instant.toTimeZone(zone);
        setTime(root, component, kind, local.date(), event.allDay ? std::nullopt : std::optional(local.time()),
                event.allDay ? std::nullopt : std::optional(zone));
    };
    setBoundary(ICAL_DTSTART_PROPERTY, event.start);
    setBoundary(ICAL_DTEND_PROPERTY, event.end);
    setText(component, ICAL_LOCATION_PROPERTY, event.location);
    setText(component, ICAL_DESCRIPTION_PROPERTY, event.notes);
    try {
        writeFileAtomically(collection.folder + u'/' + uid + QStringLiteral(".ics"), serialize(root), 0600);
    } catch (const Error& error) {
        throw storeError(writeFailed, error.description());
    }
    const TimeReader reader(root, zone);
    return eventOf(eventFacts(component, reader), collection, reader, false, uid);
}

// ---- Reminders ----

QList<StoreReminder> VdirCalendarStore::readReminders(const QString& calendarIdentifier) const
{
    const QTimeZone zone = m_currentZone();
    QList<StoreReminder> found;
    for (const Collection& collection : collections()) {
        if (!collection.reminders || collection.calendar.identifier != calendarIdentifier)
            continue;
        visitItems(collection, [&](const ItemFile& item) {
            const TimeReader reader(item.document.get(), zone);
            for (icalcomponent* c : components(item.document.get(), ICAL_VTODO_COMPONENT)) {
                if (!hasProperty(c, ICAL_RECURRENCEID_PROPERTY) && icalcomponent_get_uid(c))
                    found.append(reminderOf(c, calendarIdentifier, reader));
            }
            return true;
        });
    }
    return found;
}

void VdirCalendarStore::fetchReminders(const QString& calendarIdentifier, ReminderFetchCompletion completion) const
{
    // The reading owns a copy of the store, so the caller may give up and drop its own.
    runDetached([store = *this, calendarIdentifier, completion] {
        std::optional<QList<StoreReminder>> reminders;
        try {
            reminders = store.readReminders(calendarIdentifier);
        } catch (const Error& error) {
            store.m_log(QStringLiteral("calendar-store reminder fetch failed: ") + error.description());
        }
        completion(reminders);
    });
}

std::optional<StoreReminder> VdirCalendarStore::reminder(const QString& identifier) const
{
    const auto found = findItem(identifier, CalendarEntity::reminder);
    if (!found || !found->first.reminders)
        return std::nullopt;
    icalcomponent* root = found->second.document.get();
    return reminderOf(masterOf(root, ICAL_VTODO_COMPONENT, identifier), found->first.calendar.identifier,
                      TimeReader(root, m_currentZone()));
}

namespace {

// Writes the reminder's fields that differ from `before` (all of them for a new one) into
// `component`, hands the document's text to `save` and returns the reminder as saved.
StoreReminder writeReminder(const std::function<void(const QByteArray&)>& save, const QString& calendarIdentifier,
                            const FileLines& file, icalcomponent* root, icalcomponent* component,
                            const std::optional<StoreReminder>& before, const StoreReminder& reminder,
                            const QDateTime& now, const QTimeZone& zone)
{
    // Only what changed is rewritten: every other property stays as the file had it.
    if (!before || before->title != reminder.title)
        setText(component, ICAL_SUMMARY_PROPERTY, reminder.title);
    if (!before || before->notes != reminder.notes)
        setText(component, ICAL_DESCRIPTION_PROPERTY, reminder.notes);
    if (!before || before->due != reminder.due) {
        removeProperties(component, ICAL_DUE_PROPERTY);
        if (const auto& due = reminder.due) {
            const bool hasTime = due->hour || due->minute;
            setTime(root, component, ICAL_DUE_PROPERTY, QDate(due->year, due->month, due->day),
                    hasTime
                        ? std::optional(QTime(due->hour.value_or(0), due->minute.value_or(0), due->second.value_or(0)))
                        : std::nullopt,
                    hasTime ? due->timeZone : std::nullopt);
        }
    }
    if (!before || before->completed != reminder.completed || before->completionDate != reminder.completionDate) {
        setStatus(component, reminder.completed ? ICAL_STATUS_COMPLETED : ICAL_STATUS_NEEDSACTION);
        setUtc(component, ICAL_COMPLETED_PROPERTY,
               reminder.completed ? std::optional(reminder.completionDate.value_or(now)) : std::nullopt);
        if (!reminder.completed)
            removeProperties(component, ICAL_PERCENTCOMPLETE_PROPERTY);
    }
    setUtc(component, ICAL_LASTMODIFIED_PROPERTY, now);
    setUtc(component, ICAL_DTSTAMP_PROPERTY, now);
    try {
        save(serialize(root, file));
    } catch (const Error& error) {
        throw storeError(VdirCalendarStore::writeFailed, error.description());
    }
    return reminderOf(component, calendarIdentifier, TimeReader(root, zone));
}

} // namespace

StoreReminder VdirCalendarStore::saveReminder(const StoreReminder& reminder)
{
    if (!reminder.identifier.isEmpty()) {
        return updateReminder(reminder.identifier, [&](StoreReminder& stored) {
            if (stored.calendarIdentifier != reminder.calendarIdentifier)
                throw storeError(noSuchCalendar, QStringLiteral("The reminder no longer exists."));
            stored = reminder;
        });
    }
    const Collection collection = writableCollection(reminder.calendarIdentifier, CalendarEntity::reminder);
    const QDateTime now = m_clock->now();
    const QString uid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    Document document = newDocument();
    icalcomponent* component = icalcomponent_new(ICAL_VTODO_COMPONENT);
    icalcomponent_add_component(document.get(), component);
    icalcomponent_set_uid(component, uid.toUtf8().constData());
    setUtc(component, ICAL_CREATED_PROPERTY, now);
    icalcomponent_set_status(component, ICAL_STATUS_NEEDSACTION);
    const QString path = collection.folder + u'/' + uid + QStringLiteral(".ics");
    return writeReminder([&](const QByteArray& bytes) { writeFileAtomically(path, bytes, 0600); },
                         collection.calendar.identifier, FileLines(), document.get(), component, std::nullopt, reminder,
                         now, m_currentZone());
}

StoreReminder VdirCalendarStore::updateReminder(const QString& identifier,
                                                const std::function<void(StoreReminder&)>& change)
{
    std::optional<StoreReminder> saved;
    const bool found
        = withLockedItem(identifier, CalendarEntity::reminder,
                         [&](const Collection& stored, ItemFile& item, const PersonalDataItemFile& file) {
                             const Collection collection
                                 = writableCollection(stored.calendar.identifier, CalendarEntity::reminder);
                             icalcomponent* component = masterOf(item.document.get(), ICAL_VTODO_COMPONENT, identifier);
                             const StoreReminder before = reminderOf(component, collection.calendar.identifier,
                                                                     TimeReader(item.document.get(), m_currentZone()));
                             StoreReminder after = before;
                             change(after);
                             saved = writeReminder([&](const QByteArray& bytes) { file.write(bytes); },
                                                   collection.calendar.identifier, item.file, item.document.get(),
                                                   component, before, after, m_clock->now(), m_currentZone());
                         });
    if (!found)
        throw storeError(noSuchCalendar, QStringLiteral("The reminder no longer exists."));
    return *saved;
}

void VdirCalendarStore::removeReminder(const StoreReminder& reminder)
{
    withLockedItem(
        reminder.identifier, CalendarEntity::reminder,
        [&](const Collection& collection, ItemFile& item, const PersonalDataItemFile& file) {
            writableCollection(collection.calendar.identifier, CalendarEntity::reminder);
            icalcomponent* root = item.document.get();
            bool othersLeft = false;
            for (icalcomponent_kind kind : {ICAL_VTODO_COMPONENT, ICAL_VEVENT_COMPONENT, ICAL_VJOURNAL_COMPONENT}) {
                for (icalcomponent* c : components(root, kind)) {
                    if (QString::fromUtf8(icalcomponent_get_uid(c)) == reminder.identifier) {
                        icalcomponent_remove_component(root, c);
                        icalcomponent_free(c);
                    } else {
                        othersLeft = true;
                    }
                }
            }
            if (othersLeft)
                file.write(serialize(root, item.file));
            else if (!file.remove())
                throw Error(QStringLiteral("The reminder's file could not be removed."));
        });
}

} // namespace vesk
