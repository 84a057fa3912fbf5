/*
 * Describes a macOS-shaped bundle folder. Construction cleans the path, reads Contents/Info.plist
 * once into a dictionary, and picks the executable. The executable comes from CFBundleExecutable,
 * or, for containingExecutable and main, from the program path itself.
 */
#include "VeskShellCore/system/Bundle.h"

#include "VeskShellCore/base/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace vesk {

namespace {

QString contentsPath(const QString& bundlePath)
{
    return bundlePath + QStringLiteral("/Contents");
}

QVariantMap readInfoDictionary(const QString& bundlePath)
{
    QFile file(contentsPath(bundlePath) + QStringLiteral("/Info.plist"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return PropertyList::parseDictionary(file.readAll());
}

} // namespace

Bundle::Bundle(const QString& bundlePath)
    : m_bundlePath(QDir::cleanPath(bundlePath)), m_infoDictionary(readInfoDictionary(m_bundlePath))
{
    const QString name = m_infoDictionary.value(QStringLiteral("CFBundleExecutable")).toString();
    const QString candidate = contentsPath(m_bundlePath) + QStringLiteral("/MacOS/") + name;
    if (!name.isEmpty() && QFileInfo(candidate).isFile())
        m_executablePath = candidate;
}

Bundle::Bundle(QString bundlePath, QString executablePath)
    : m_bundlePath(std::move(bundlePath)),
      m_executablePath(std::move(executablePath)),
      m_infoDictionary(readInfoDictionary(m_bundlePath))
{}

const Bundle& Bundle::main()
{
    // A function-local static, built on the first call and never rebuilt, so every caller shares
    // the bundle found then.
    static const Bundle bundle = containingExecutable(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")));
    return bundle;
}

Bundle Bundle::containingExecutable(const QString& executablePath)
{
    const QString program = QDir::cleanPath(executablePath);
    const QFileInfo folder(QFileInfo(program).path());
    const QFileInfo contents(folder.path());
    // For /opt/Vesk.app/Contents/MacOS/vesk, folder is .../MacOS and contents is
    // /opt/Vesk.app/Contents, so the bundle is /opt/Vesk.app; for /build/vesk neither name matches
    // and the bundle is /build.
    const bool insideBundle
        = (folder.fileName() == u"MacOS" || folder.fileName() == u"Helpers") && contents.fileName() == u"Contents";
    return Bundle(insideBundle ? contents.path() : folder.filePath(), program);
}

QString Bundle::resourcePath() const
{
    return contentsPath(m_bundlePath) + QStringLiteral("/Resources");
}

} // namespace vesk
