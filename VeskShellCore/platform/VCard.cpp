/*
 * Reads a vCard file into logical lines that remember their raw byte ranges, finds its first
 * top-level card, and turns that card's own properties, not those of nested cards, into a
 * StoreContact. updated() rewrites only the properties whose fields differ between two contacts.
 * It drops or replaces lines by index and inserts new lines before the card's END, and copies
 * every other byte unchanged, including text before and after the card. create() writes a fresh
 * 3.0 card. Reading and writing share the folding, escaping and splitting helpers, so written
 * values read back the same way.
 */
#include "VeskShellCore/platform/VCard.h"

#include "VeskShellCore/base/Text.h"

#include <QRegularExpression>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

namespace vesk {

namespace {

// TYPE words of the six platform labels, in the order a line's first known word is taken.
struct TypeWord {
    const char* word;
    const char* label;
};
// Each label has exactly one word, so addLabelled writes a known label as a TYPE word and label()
// maps that word back to the same label.
constexpr TypeWord typeWords[] = {
    {"CELL", ContactLabel::mobile}, {"IPHONE", ContactLabel::iPhone}, {"MAIN", ContactLabel::main},
    {"HOME", ContactLabel::home},   {"WORK", ContactLabel::work},     {"OTHER", ContactLabel::other},
};

// Upper case because readContentLine upper-cases property names, so the "X-ABLabel" lines that
// LineWriter writes still match.
const QString labelProperty = QStringLiteral("X-ABLABEL");

// The index just past the first `character` outside double quotes, from `from`; -1 if none.
qsizetype findUnquoted(QStringView text, QChar character, qsizetype from = 0)
{
    // A double quote toggles the quoted state, so a colon inside "a:b" is skipped; an unbalanced
    // quote hides every later separator. The result is the separator's own index.
    bool quoted = false;
    for (qsizetype i = from; i < text.size(); ++i) {
        if (text[i] == u'"')
            quoted = !quoted;
        else if (!quoted && text[i] == character)
            return i;
    }
    return -1;
}

QList<QStringView> splitUnquoted(QStringView text, QChar separator)
{
    // Always yields at least one piece; "a;b;" gives "a", "b" and an empty last piece.
    QList<QStringView> pieces;
    qsizetype start = 0;
    for (qsizetype at = findUnquoted(text, separator); at >= 0; at = findUnquoted(text, separator, start)) {
        pieces.append(text.mid(start, at - start));
        start = at + 1;
    }
    pieces.append(text.mid(start));
    return pieces;
}

// Reads "[group.]name;param=value;...:value"; false for a line without a colon.
bool readContentLine(const QString& content, VCard::Line& line)
{
    // The first unquoted colon ends the head, so a quoted parameter keeps its colons while the
    // value after it may hold any number of them.
    const qsizetype colon = findUnquoted(content, u':');
    if (colon < 0)
        return false;
    const QList<QStringView> head = splitUnquoted(QStringView(content).left(colon), u';');
    // head always has a first piece. Example: "item1.TEL" gives dot 5, group "item1" and name
    // "TEL"; with no dot, dot is -1, max keeps the group empty and mid(0) keeps the whole name.
    const qsizetype dot = head.first().lastIndexOf(u'.');
    line.group = head.first().left(std::max<qsizetype>(dot, 0)).toString();
    line.name = head.first().mid(dot + 1).toString().toUpper();
    for (qsizetype i = 1; i < head.size(); ++i) {
        const qsizetype equals = head[i].indexOf(u'=');
        // A bare word is a vCard 2.1 type.
        QString name = equals < 0 ? QStringLiteral("TYPE") : head[i].left(equals).toString().toUpper();
        QString value = (equals < 0 ? head[i] : head[i].mid(equals + 1)).toString();
        // Every double quote is dropped, not just enclosing ones, so a quoted value reads back as
        // its inner text.
        value.remove(u'"');
        line.parameters.append({std::move(name), std::move(value)});
    }
    // The value stays escaped; callers unescape or split it as the property needs.
    line.value = content.mid(colon + 1);
    return true;
}

QString unescaped(QStringView value)
{
    QString result;
    result.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        // A lone backslash at the end is kept as is; any other escaped character stands for
        // itself, except n or N, which become a newline. Example: a\,b\n gives "a,b" and a
        // newline.
        if (value[i] != u'\\' || i + 1 == value.size()) {
            result.append(value[i]);
            continue;
        }
        const QChar next = value[++i];
        result.append(next == u'n' || next == u'N' ? QChar(u'\n') : next);
    }
    return result;
}

QString component(const QStringList& components, qsizetype index)
{
    // Missing components read as empty, so an N value of just "Doe" yields empty given and middle
    // names.
    return index < components.size() ? components[index] : QString();
}

std::optional<QString> parameter(const VCard::Line& line, const QString& name)
{
    // The first parameter with this exact name wins; names were upper-cased on reading, so callers
    // pass upper case.
    for (const auto& [parameterName, value] : line.parameters) {
        if (parameterName == name)
            return value;
    }
    return std::nullopt;
}

// A label of the user's own, as servers that wrap the platform's labels write them too.
QString readUserLabel(const QString& label)
{
    // Inside the wrapper, a platform label's text, matched without case, comes back as that label,
    // and "Mobile" also maps to the mobile label; any other inner text is returned unwrapped, and
    // an unwrapped label is returned as written.
    static const QRegularExpression wrapped(QStringLiteral("^_\\$!<(.*)>!\\$_$"));
    const QRegularExpressionMatch match = wrapped.match(label);
    if (!match.hasMatch())
        return label;
    const QString inner = match.captured(1);
    for (const TypeWord& type : typeWords) {
        if (inner.compare(QLatin1String(type.label), Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(type.label);
    }
    return inner.compare(u"Mobile", Qt::CaseInsensitive) == 0 ? QString::fromLatin1(ContactLabel::mobile) : inner;
}

// A parameter value as written: quoted when it holds a separator; quotes and control
// characters, which no quoting can carry, are left out.
QString parameterValue(const QString& value)
{
    QString clean;
    for (const QChar character : value) {
        if (character != u'"' && character.category() != QChar::Other_Control)
            clean.append(character);
    }
    // Example: "US" stays bare while "a,b" is quoted, so findUnquoted skips its comma when the
    // line is read back and the quotes are then removed.
    if (clean.contains(u';') || clean.contains(u':') || clean.contains(u','))
        return u'"' + clean + u'"';
    return clean;
}

// A value's pieces between unescaped `separator`s, still escaped.
QList<QStringView> escapedPieces(QStringView value, QChar separator)
{
    QList<QStringView> pieces;
    qsizetype start = 0;
    for (qsizetype i = 0; i < value.size(); ++i) {
        // A backslash skips the next character, so an escaped separator never splits; "a\;b;c"
        // gives "a\;b" and "c", still escaped for compoundValue to compare.
        if (value[i] == u'\\')
            ++i;
        else if (value[i] == separator) {
            pieces.append(value.mid(start, i - start));
            start = i + 1;
        }
    }
    pieces.append(value.mid(start));
    return pieces;
}

// A compound value (N, ORG) of these components; one that the `stored` value holds already is
// written as the file has it: escaped anew, it would lose what escaping cannot carry (a bare
// CR inside a name).
QString compoundValue(const QStringList& components, QStringView stored = {})
{
    const QList<QStringView> storedPieces = escapedPieces(stored, u';');
    QStringList escaped;
    for (qsizetype i = 0; i < components.size(); ++i) {
        // A component keeps its stored spelling only when that stored piece unescapes to the same
        // text. With no stored value there is one empty piece, which matches only an empty first
        // component and equals its fresh escape anyway.
        const bool kept = i < storedPieces.size() && unescaped(storedPieces[i]) == components[i];
        escaped.append(kept ? storedPieces[i].toString() : VCard::escapeText(components[i]));
    }
    return escaped.join(u';');
}

// Writes the content lines of new properties, giving labels of the user's own a group of
// their own ("item<N>").
class LineWriter {
public:
    // nextGroup starts past every item<N> group already in the file, so a new label never joins an
    // existing group.
    explicit LineWriter(int nextGroup) : m_nextGroup(nextGroup) {}

    void add(const QString& line) { m_lines.append(line); }

    void addLabelled(const QString& name, const std::optional<QString>& label, const QString& parameters,
                     const QString& value)
    {
        // Labels are trimmed first: a platform label becomes a TYPE word, an empty one writes no
        // label, and anything else gets a fresh group with an X-ABLabel line.
        const QString trimmed = text::trimmed(label.value_or(QString()));
        for (const TypeWord& type : typeWords) {
            if (trimmed == QLatin1String(type.label)) {
                add(name + QStringLiteral(";TYPE=") + QLatin1String(type.word) + parameters + u':' + value);
                return;
            }
        }
        if (trimmed.isEmpty()) {
            add(name + parameters + u':' + value);
            return;
        }
        // Example: with m_nextGroup 3 the lines are "item3.TEL:…" and "item3.X-ABLabel:…", and the
        // next custom label uses item4.
        const QString group = QStringLiteral("item%1.").arg(m_nextGroup++);
        add(group + name + parameters + u':' + value);
        add(group + QStringLiteral("X-ABLabel:") + VCard::escapeText(trimmed));
    }

    void addPhone(const LabeledValue<QString>& phone)
    {
        addLabelled(QStringLiteral("TEL"), phone.label, QString(), VCard::escapeText(phone.value));
    }
    void addEmail(const LabeledValue<QString>& email)
    {
        addLabelled(QStringLiteral("EMAIL"), email.label, QString(), VCard::escapeText(email.value));
    }
    void addAddress(const LabeledValue<StorePostalAddress>& address)
    {
        const StorePostalAddress& a = address.value;
        // A country code that is empty, or empty once quotes and control characters are stripped,
        // writes no CC parameter.
        const QString code = parameterValue(a.isoCountryCode);
        // The first two ADR components are written empty; contact() reads back only components 2
        // to 6.
        addLabelled(QStringLiteral("ADR"), address.label, code.isEmpty() ? QString() : QStringLiteral(";CC=") + code,
                    compoundValue({QString(), QString(), a.street, a.city, a.state, a.postalCode, a.country}));
    }

    QByteArray bytes(const QByteArray& lineEnd) const
    {
        QByteArray result;
        // Each line is folded on its own and ends with lineEnd.
        for (const QString& line : m_lines)
            result += VCard::fold(line.toUtf8(), lineEnd);
        return result;
    }

private:
    int m_nextGroup;
    QStringList m_lines;
};

// The N value; `stored` is the file's, whose prefixes and suffixes stay.
QString nameValue(const StoreContact& contact, const QString& stored = {})
{
    // Components 3 and 4 come from the stored value so they survive; with no stored value they are
    // empty, and N still has five components.
    const QStringList kept = VCard::splitValue(stored, u';');
    return compoundValue(
        {contact.familyName, contact.givenName, contact.middleName, component(kept, 3), component(kept, 4)}, stored);
}

// The ORG value; `stored` is the file's, whose units past the department stay.
QString organizationValue(const StoreContact& contact, const QString& stored = {})
{
    const QStringList kept = VCard::splitValue(stored, u';');
    QStringList units{contact.organizationName, contact.departmentName};
    // Units from index 2 on are carried over from the stored ORG, unescaped here and re-escaped or
    // kept by compoundValue.
    for (qsizetype i = 2; i < kept.size(); ++i)
        units.append(kept[i]);
    return compoundValue(units, stored);
}

// Whether a BEGIN or END line opens or closes a card. Only cards nest (an agent's card inside
// a card); any other BEGIN or END is a stray line, so that the reader and the writer agree
// on where the card ends and which properties are its own.
bool marksCard(const VCard::Line& line)
{
    // The value is trimmed and compared without case, so "vcard " still marks a card.
    return text::trimmed(line.value).compare(u"VCARD", Qt::CaseInsensitive) == 0;
}

} // namespace

std::optional<VCard> VCard::parse(const QByteArray& bytes)
{
    VCard card;
    card.m_bytes = bytes;
    const char* data = bytes.constData();
    const qsizetype size = bytes.size();
    // begin is the index of the first top-level BEGIN:VCARD line; depth counts open cards, nested
    // ones included.
    std::optional<qsizetype> begin;
    int depth = 0;
    qsizetype position = 0;
    while (position < size) {
        // One logical line: a physical line and the continuations that start with a blank.
        const qsizetype start = position;
        QByteArray folded;
        qsizetype contentEnd = start;
        bool continued = false;
        // Each physical line ends at LF; a CR before it leaves the text but stays inside the raw
        // range, so unchanged lines are copied back with their own endings.
        do {
            const char* newline = static_cast<const char*>(memchr(data + position, '\n', size - position));
            const qsizetype lineEnd = newline ? newline - data : size;
            qsizetype textEnd = lineEnd;
            if (textEnd > position && data[textEnd - 1] == '\r')
                --textEnd;
            // A continuation loses exactly one leading blank. Example: "NOTE:ab" then " c" reads
            // as "NOTE:abc".
            if (continued)
                folded.append(data + position + 1, textEnd - position - 1);
            else
                contentEnd = textEnd;
            position = newline ? lineEnd + 1 : size;
            if (position < size && (data[position] == ' ' || data[position] == '\t')) {
                // Only when a continuation follows is the first physical line copied into folded,
                // so an unfolded line is decoded straight from the buffer.
                if (!continued)
                    folded = QByteArray(data + start, contentEnd - start);
                continued = true;
            } else {
                break;
            }
        } while (true);
        const QString content
            = continued ? QString::fromUtf8(folded) : QString::fromUtf8(data + start, contentEnd - start);
        Line line;
        line.rawStart = start;
        // rawEnd is just past the last LF, so the raw range covers every physical line of a folded
        // property and its line endings.
        line.rawEnd = position;
        // A line that is no property is kept as it is and otherwise ignored.
        if (!readContentLine(content, line)) {
            card.m_lines.append(std::move(line));
            continue;
        }
        if (line.name == u"BEGIN" && marksCard(line)) {
            // Only the first top-level BEGIN sets begin; a BEGIN inside the card only raises
            // depth.
            if (depth++ == 0 && !begin)
                begin = card.m_lines.size();
        } else if (line.name == u"END" && marksCard(line) && depth > 0 && --depth == 0 && begin) {
            card.m_begin = *begin;
            card.m_end = card.m_lines.size();
            card.m_lines.append(std::move(line));
            // The rest of the file is kept as it is.
            Line rest;
            rest.rawStart = position;
            rest.rawEnd = size;
            card.m_lines.append(std::move(rest));
            return card;
        }
        card.m_lines.append(std::move(line));
    }
    // Without a closing END at depth 0 there is no card, and the whole parse fails.
    return std::nullopt;
}

QList<qsizetype> VCard::cardLines(const QString& name) const
{
    QList<qsizetype> found;
    int depth = 0;
    // depth skips lines inside nested cards, so a nested card's TEL never counts as the contact's
    // own; nested BEGIN and END lines are never returned.
    for (qsizetype i = m_begin + 1; i < m_end; ++i) {
        const Line& line = m_lines[i];
        if (line.name == u"BEGIN" && marksCard(line))
            ++depth;
        else if (line.name == u"END" && marksCard(line))
            --depth;
        else if (depth == 0 && line.name == name)
            found.append(i);
    }
    return found;
}

std::optional<QString> VCard::label(const Line& line) const
{
    // A group's X-ABLabel wins over TYPE words, with groups matched without case; if no label line
    // shares the group, TYPE is tried.
    if (!line.group.isEmpty()) {
        for (const qsizetype index : cardLines(labelProperty)) {
            if (m_lines[index].group.compare(line.group, Qt::CaseInsensitive) == 0)
                return readUserLabel(unescaped(m_lines[index].value));
        }
    }
    for (const auto& [name, value] : line.parameters) {
        if (name != u"TYPE")
            continue;
        // TYPE may list several comma-separated words and appear more than once; the first word
        // that matches a table entry decides. Example: TYPE=voice,CELL gives the mobile label.
        for (const QStringView word : QStringView(value).split(u',')) {
            for (const TypeWord& type : typeWords) {
                if (word.trimmed().compare(QLatin1String(type.word), Qt::CaseInsensitive) == 0)
                    return QString::fromLatin1(type.label);
            }
        }
    }
    return std::nullopt;
}

QByteArray VCard::lineEnd() const
{
    // New lines end as the card's first line does.
    const Line& begin = m_lines[m_begin];
    // Checks the byte just before the BEGIN line's last LF: a CR there means CRLF, otherwise LF,
    // which is also used for a BEGIN line that ends the data.
    return begin.rawEnd - begin.rawStart >= 2 && m_bytes[begin.rawEnd - 2] == '\r' ? QByteArrayLiteral("\r\n")
                                                                                   : QByteArrayLiteral("\n");
}

StoreContact VCard::contact(const QString& fallbackIdentifier) const
{
    StoreContact contact;
    // Single-valued properties come from the card's first line of that name; later duplicates are
    // ignored.
    const auto first = [this](const QString& name) -> const Line* {
        const QList<qsizetype> lines = cardLines(name);
        return lines.isEmpty() ? nullptr : &m_lines[lines.first()];
    };
    const Line* uid = first(QStringLiteral("UID"));
    // The UID is trimmed before unescaping; a missing UID and an empty UID both fall back.
    contact.identifier = uid ? unescaped(text::trimmed(uid->value)) : fallbackIdentifier;
    if (contact.identifier.isEmpty())
        contact.identifier = fallbackIdentifier;
    // N wins over FN; FN fills only the given name, unescaped whole, when N is absent.
    if (const Line* name = first(QStringLiteral("N"))) {
        const QStringList parts = splitValue(name->value, u';');
        contact.familyName = component(parts, 0);
        contact.givenName = component(parts, 1);
        contact.middleName = component(parts, 2);
    } else if (const Line* formatted = first(QStringLiteral("FN"))) {
        contact.givenName = unescaped(formatted->value);
    }
    if (const Line* nickname = first(QStringLiteral("NICKNAME")))
        contact.nickname = splitValue(nickname->value, u',').join(QStringLiteral(", "));
    if (const Line* organization = first(QStringLiteral("ORG"))) {
        const QStringList units = splitValue(organization->value, u';');
        contact.organizationName = component(units, 0);
        contact.departmentName = component(units, 1);
    }
    if (const Line* title = first(QStringLiteral("TITLE")))
        contact.jobTitle = unescaped(title->value);
    for (const qsizetype index : cardLines(QStringLiteral("TEL"))) {
        const Line& line = m_lines[index];
        QString number = unescaped(line.value);
        // vCard 4.0 may write a number as a "tel:" address.
        if (number.startsWith(QLatin1String("tel:"), Qt::CaseInsensitive))
            number = number.mid(4);
        contact.phoneNumbers.append({label(line), number});
    }
    for (const qsizetype index : cardLines(QStringLiteral("EMAIL")))
        contact.emailAddresses.append({label(m_lines[index]), unescaped(m_lines[index].value)});
    for (const qsizetype index : cardLines(QStringLiteral("ADR"))) {
        const Line& line = m_lines[index];
        const QStringList parts = splitValue(line.value, u';');
        // ADR components 0 and 1 are not read; components 2 to 6 fill the address fields, and the
        // country code comes from the CC parameter.
        StorePostalAddress address{component(parts, 2), component(parts, 3),
                                   component(parts, 4), component(parts, 5),
                                   component(parts, 6), parameter(line, QStringLiteral("CC")).value_or(QString())};
        contact.postalAddresses.append({label(line), address});
    }
    return contact;
}

QByteArray VCard::updated(const StoreContact& before, const StoreContact& after) const
{
    // Index of a line -> its new bytes (empty: the line goes).
    std::map<qsizetype, QByteArray> replaced;
    // Changes are found by comparing before with after; the card's lines are used only to find
    // what to replace or keep.
    const QByteArray end = lineEnd();
    // Scans every line of the file, nested cards and the tail included, matching without case.
    // Example: item1 and item4 present give 5.
    int nextGroup = 1;
    static const QRegularExpression itemGroup(QStringLiteral("^item(\\d+)$"),
                                              QRegularExpression::CaseInsensitiveOption);
    for (const Line& line : m_lines) {
        const QRegularExpressionMatch match = itemGroup.match(line.group);
        if (match.hasMatch())
            nextGroup = std::max(nextGroup, match.captured(1).toInt() + 1);
    }
    LineWriter added(nextGroup);

    // Sets a single-valued property: the first line is rewritten (keeping its group), later
    // ones stay; an empty value removes the first line.
    const auto setSingle = [&](const QString& name, const QString& value, bool present) {
        const QList<qsizetype> lines = cardLines(name);
        if (lines.isEmpty()) {
            // A property that the card lacks is only added when present; the added line lands
            // before END.
            if (present)
                added.add(name + u':' + value);
            return;
        }
        const Line& line = m_lines[lines.first()];
        const QString group = line.group.isEmpty() ? QString() : line.group + u'.';
        // An empty QByteArray in replaced drops the line and its endings. The rewritten line keeps
        // the group but loses the old parameters.
        replaced[lines.first()] = present ? fold((group + name + u':' + value).toUtf8(), end) : QByteArray();
    };
    const auto firstValue = [&](const QString& name) {
        const QList<qsizetype> lines = cardLines(name);
        return lines.isEmpty() ? QString() : m_lines[lines.first()].value;
    };

    // N and FN are rewritten together only when a name part changed, and FN is always written.
    if (before.givenName != after.givenName || before.middleName != after.middleName
        || before.familyName != after.familyName) {
        setSingle(QStringLiteral("N"), nameValue(after, firstValue(QStringLiteral("N"))), true);
        setSingle(QStringLiteral("FN"), escapeText(contactFormattedName(after)), true);
    }
    if (before.nickname != after.nickname)
        setSingle(QStringLiteral("NICKNAME"), escapeText(after.nickname), !after.nickname.isEmpty());
    if (before.organizationName != after.organizationName || before.departmentName != after.departmentName) {
        const QString stored = firstValue(QStringLiteral("ORG"));
        // ORG stays while the stored value has units past the department, even when both names are
        // cleared, so those units are not lost.
        setSingle(QStringLiteral("ORG"), organizationValue(after, stored),
                  !after.organizationName.isEmpty() || !after.departmentName.isEmpty()
                      || splitValue(stored, u';').size() > 2);
    }
    if (before.jobTitle != after.jobTitle)
        setSingle(QStringLiteral("TITLE"), escapeText(after.jobTitle), !after.jobTitle.isEmpty());

    // A list that only grew gets the new entries after the stored lines; any other change
    // writes the list anew, without the old lines and the labels of their groups.
    const auto setList = [&](const QString& name, const auto& old, const auto& current, const auto& write) {
        // Example: old [a,b] and new [a,b,c] only appends c; new [a,c] drops every stored line of
        // this name and writes a and c afresh.
        if (current.size() >= old.size() && std::equal(old.begin(), old.end(), current.begin())) {
            for (qsizetype i = old.size(); i < current.size(); ++i)
                write(current[i]);
            return;
        }
        std::set<QString> groups;
        for (const qsizetype index : cardLines(name)) {
            replaced[index] = QByteArray();
            if (!m_lines[index].group.isEmpty())
                groups.insert(m_lines[index].group.toLower());
        }
        // Label lines are dropped only for groups that a dropped line used, compared in lower
        // case; labels of other groups stay.
        for (const qsizetype index : cardLines(labelProperty)) {
            if (groups.count(m_lines[index].group.toLower()))
                replaced[index] = QByteArray();
        }
        // write appends to added, so the new entries land before END, after any single properties
        // added above.
        for (const auto& entry : current)
            write(entry);
    };
    setList(QStringLiteral("TEL"), before.phoneNumbers, after.phoneNumbers,
            [&](const LabeledValue<QString>& phone) { added.addPhone(phone); });
    setList(QStringLiteral("EMAIL"), before.emailAddresses, after.emailAddresses,
            [&](const LabeledValue<QString>& email) { added.addEmail(email); });
    setList(QStringLiteral("ADR"), before.postalAddresses, after.postalAddresses,
            [&](const LabeledValue<StorePostalAddress>& address) { added.addAddress(address); });

    QByteArray result;
    result.reserve(m_bytes.size() + 512);
    // Added lines go in just before the END line at m_end; every other line is either its
    // replacement (possibly empty) or its raw bytes.
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        if (i == m_end)
            result += added.bytes(end);
        const auto change = replaced.find(i);
        if (change != replaced.end())
            result += change->second;
        else
            result.append(m_bytes.constData() + m_lines[i].rawStart, m_lines[i].rawEnd - m_lines[i].rawStart);
    }
    return result;
}

QByteArray VCard::create(const StoreContact& contact)
{
    // Groups start at item1 on a fresh card; N and FN are always written, other single properties
    // only when non-empty, and lines end with CRLF.
    LineWriter lines(1);
    lines.add(QStringLiteral("BEGIN:VCARD"));
    lines.add(QStringLiteral("VERSION:3.0"));
    lines.add(QStringLiteral("UID:") + escapeText(contact.identifier));
    lines.add(QStringLiteral("N:") + nameValue(contact));
    lines.add(QStringLiteral("FN:") + escapeText(contactFormattedName(contact)));
    if (!contact.nickname.isEmpty())
        lines.add(QStringLiteral("NICKNAME:") + escapeText(contact.nickname));
    if (!contact.organizationName.isEmpty() || !contact.departmentName.isEmpty())
        lines.add(QStringLiteral("ORG:") + organizationValue(contact));
    if (!contact.jobTitle.isEmpty())
        lines.add(QStringLiteral("TITLE:") + escapeText(contact.jobTitle));
    for (const LabeledValue<QString>& phone : contact.phoneNumbers)
        lines.addPhone(phone);
    for (const LabeledValue<QString>& email : contact.emailAddresses)
        lines.addEmail(email);
    for (const LabeledValue<StorePostalAddress>& address : contact.postalAddresses)
        lines.addAddress(address);
    lines.add(QStringLiteral("END:VCARD"));
    return lines.bytes(QByteArrayLiteral("\r\n"));
}

QByteArray VCard::fold(const QByteArray& line, const QByteArray& lineEnd)
{
    // Content is limited to 75 bytes on the first physical line and 74 after each continuation's
    // space. Example: a 160-byte ASCII line becomes 75, 74 and 11 bytes.
    constexpr qsizetype limit = 75;
    QByteArray result;
    result.reserve(line.size() + line.size() / 70 * (lineEnd.size() + 1) + lineEnd.size());
    qsizetype position = 0;
    bool first = true;
    // Being a do-while loop, it gives an empty line a single lineEnd.
    do {
        const qsizetype room = first ? limit : limit - 1;
        qsizetype cut = std::min(position + room, line.size());
        // Never between the bytes of one character.
        while (cut < line.size() && cut > position + 1 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80)
            --cut;
        if (!first)
            result += ' ';
        result.append(line.constData() + position, cut - position);
        result += lineEnd;
        position = cut;
        first = false;
    } while (position < line.size());
    return result;
}

QString VCard::escapeText(const QString& text)
{
    QString result;
    result.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar character = text[i];
        if (character == u'\\' || character == u',' || character == u';') {
            result += u'\\';
            result += character;
        } else if (character == u'\r') {
            result += QStringLiteral("\\n");
            if (i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
        } else if (character == u'\n') {
            result += QStringLiteral("\\n");
        } else {
            result += character;
        }
    }
    return result;
}

QStringList VCard::splitValue(QStringView value, QChar separator)
{
    // Splits at unescaped separators, then unescapes each piece: Doe;John\;Jr gives "Doe" and
    // "John;Jr".
    QStringList pieces;
    for (const QStringView piece : escapedPieces(value, separator))
        pieces.append(unescaped(piece));
    return pieces;
}

} // namespace vesk
