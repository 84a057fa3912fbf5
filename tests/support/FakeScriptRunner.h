#pragma once

#include "tests/support/TestFiles.h"

#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

namespace vesk::testing {

// A script text kept under tests/data/applescript.
inline QString scriptFixture(const char* name)
{
    QFile file(QStringLiteral(VESK_TEST_DATA_DIR "/applescript/") + QString::fromLatin1(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return QString::fromUtf8(file.readAll());
}

// A stand-in for the script runner: a shell script that records its arguments and answers
// with the output and exit status the test set beforehand.
class FakeScriptRunner {
public:
    FakeScriptRunner()
    {
        QByteArray script = "#!/bin/sh\n"
                            "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > 'FOLDER/arguments'\n"
                            "[ -f 'FOLDER/hang' ] && exec sleep 600\n"
                            "cat 'FOLDER/stdout'\n"
                            "cat 'FOLDER/stderr' >&2\n"
                            "exit $(cat 'FOLDER/status')\n";
        writeTestFile(path(), script.replace("FOLDER", m_folder.path().toUtf8()));
        QFile(path()).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        answer("");
    }

    QString path() const { return m_folder.filePath(QStringLiteral("osascript")); }

    void answer(const QByteArray& standardOutput, int status = 0, const QByteArray& standardError = {})
    {
        writeTestFile(m_folder.filePath(QStringLiteral("stdout")), standardOutput);
        writeTestFile(m_folder.filePath(QStringLiteral("stderr")), standardError);
        writeTestFile(m_folder.filePath(QStringLiteral("status")), QByteArray::number(status));
    }

    // From now on the runner never exits by itself.
    void hang() { writeTestFile(m_folder.filePath(QStringLiteral("hang")), {}); }

    // The arguments of the last run; empty when it never ran.
    QStringList arguments() const
    {
        QFile file(m_folder.filePath(QStringLiteral("arguments")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList list;
        for (const QByteArray& argument : file.readAll().split('\0'))
            list.append(QString::fromUtf8(argument));
        list.removeLast();
        return list;
    }

    bool ran() const { return QFile::exists(m_folder.filePath(QStringLiteral("arguments"))); }

private:
    QTemporaryDir m_folder;
};

} // namespace vesk::testing
