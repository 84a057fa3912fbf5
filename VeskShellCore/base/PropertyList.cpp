#include "VeskShellCore/base/PropertyList.h"

#include <QDateTime>
#include <QVariantList>
#include <QVariantMap>
#include <QXmlStreamReader>

namespace vesk::PropertyList {

namespace {

// Deeper than any real property list, shallow enough that recursion cannot exhaust the stack.
constexpr int maximumDepth = 256;

class Reader {
public:
    explicit Reader(const QByteArray& xml) : m_xml(xml) {}

    QVariant document()
    {
        if (!nextElement())
            fail(QStringLiteral("no root element"));
        QVariant value;
        if (m_xml.name() == u"plist") {
            if (!nextElement())
                fail(QStringLiteral("an empty plist element"));
            value = element(0);
            if (nextElement())
                fail(QStringLiteral("more than one value in the plist element"));
        } else {
            value = element(0);
        }
        while (!m_xml.atEnd()) {
            if (m_xml.readNext() == QXmlStreamReader::StartElement)
                fail(QStringLiteral("content after the root element"));
        }
        checkReader();
        return value;
    }

private:
    [[noreturn]] void fail(const QString& reason) const
    {
        throw PropertyListError(
            QStringLiteral("Malformed property list at line %1: %2").arg(m_xml.lineNumber()).arg(reason));
    }

    void checkReader() const
    {
        if (m_xml.hasError())
            fail(m_xml.errorString());
    }

    // Moves to the next start element inside the current one. False when the current
    // element ends first; text other than white space between elements is malformed.
    bool nextElement()
    {
        while (!m_xml.atEnd()) {
            switch (m_xml.readNext()) {
            case QXmlStreamReader::StartElement: return true;
            case QXmlStreamReader::EndElement: return false;
            case QXmlStreamReader::Characters:
                if (!m_xml.isWhitespace())
                    fail(QStringLiteral("text outside a value"));
                break;
            default: break;
            }
        }
        checkReader();
        return false;
    }

    // Reads the text of a leaf element up to its end tag.
    QString leafText()
    {
        const QString text = m_xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
        checkReader();
        return text;
    }

    QVariant element(int depth)
    {
        if (depth > maximumDepth)
            fail(QStringLiteral("values nested too deeply"));
        const QStringView name = m_xml.name();
        if (name == u"dict")
            return dictionary(depth);
        if (name == u"array")
            return array(depth);
        if (name == u"string")
            return leafText();
        if (name == u"integer")
            return integer(leafText().trimmed());
        if (name == u"real")
            return real(leafText().trimmed());
        if (name == u"true" || name == u"false") {
            const bool value = name == u"true";
            if (!leafText().isEmpty())
                fail(QStringLiteral("text inside a boolean"));
            return value;
        }
        if (name == u"date")
            return date(leafText().trimmed());
        if (name == u"data")
            return data(leafText());
        fail(QStringLiteral("unknown element <%1>").arg(name));
    }

    QVariant dictionary(int depth)
    {
        QVariantMap map;
        while (nextElement()) {
            if (m_xml.name() != u"key")
                fail(QStringLiteral("a dict value without a key"));
            const QString key = leafText();
            if (!nextElement())
                fail(QStringLiteral("the key \"%1\" has no value").arg(key));
            map.insert(key, element(depth + 1));
        }
        return map;
    }

    QVariant array(int depth)
    {
        QVariantList list;
        while (nextElement())
            list.append(element(depth + 1));
        return list;
    }

    QVariant integer(const QString& text) const
    {
        bool ok = false;
        const qint64 value = text.toLongLong(&ok, 10);
        if (!ok)
            fail(QStringLiteral("an integer that is not a 64-bit whole number"));
        return value;
    }

    QVariant real(const QString& text) const
    {
        bool ok = false;
        const double value = text.toDouble(&ok);
        if (!ok)
            fail(QStringLiteral("a real that is not a number"));
        return value;
    }

    QVariant date(const QString& text) const
    {
        QDateTime value = QDateTime::fromString(text, Qt::ISODate);
        if (!value.isValid())
            fail(QStringLiteral("a date that is not ISO 8601"));
        return value.toUTC();
    }

    QVariant data(const QString& text) const
    {
        QByteArray encoded = text.toLatin1();
        encoded.removeIf([](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
        const auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            fail(QStringLiteral("data that is not base64"));
        return *decoded;
    }

    QXmlStreamReader m_xml;
};

} // namespace

QVariant parse(const QByteArray& xml)
{
    return Reader(xml).document();
}

QVariantMap parseDictionary(const QByteArray& xml)
{
    try {
        const QVariant value = parse(xml);
        return value.typeId() == QMetaType::QVariantMap ? value.toMap() : QVariantMap();
    } catch (const PropertyListError&) {
        return {};
    }
}

} // namespace vesk::PropertyList
