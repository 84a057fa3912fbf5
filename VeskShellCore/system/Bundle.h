#pragma once

#include <QString>
#include <QVariantMap>

namespace vesk {

// A bundle folder with the macOS shape (Vesk.app/Contents/{MacOS,Helpers,Resources,Info.plist}),
// so that paths relative to the bundle hold on every platform.
class Bundle {
public:
    // The bundle at `bundlePath`. Its executable is the one its Info.plist names under
    // Contents/MacOS, and only when that file exists.
    explicit Bundle(const QString& bundlePath);

    // The bundle that holds the running program (resolved from /proc/self/exe).
    static const Bundle& main();

    // The bundle that holds `executablePath`: the folder above Contents when the program
    // lies in Contents/MacOS or Contents/Helpers, else the program's own folder (a bare
    // development build). The program itself is the bundle's executable.
    static Bundle containingExecutable(const QString& executablePath);

    const QString& bundlePath() const noexcept { return m_bundlePath; }
    // Empty when the bundle has no executable.
    const QString& executablePath() const noexcept { return m_executablePath; }
    // Contents/Resources, whether or not it exists yet.
    QString resourcePath() const;
    // Contents/Info.plist; empty when the file is missing or not a property list of a dict.
    const QVariantMap& infoDictionary() const noexcept { return m_infoDictionary; }

private:
    Bundle(QString bundlePath, QString executablePath);

    QString m_bundlePath;
    QString m_executablePath;
    QVariantMap m_infoDictionary;
};

} // namespace vesk
