#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace vesk {

// Every failure we throw carries the one sentence a user may be shown. Subclasses add the
// facts callers branch on; the sentence is fixed when the error is made.
class Error : public std::exception {
public:
    explicit Error(QString description);

    const QString& description() const noexcept { return m_description; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_description;
    QByteArray m_utf8;
};

} // namespace vesk
