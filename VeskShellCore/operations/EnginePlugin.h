#pragma once

#include "VeskShellCore/base/PlatformError.h"
#include "VeskShellCore/system/Bundle.h"

#include <QObject>
#include <QString>

#include <functional>

namespace vesk {

// The heavy engines (browser, video) live in plug-in libraries that a program maps only when
// it first needs one, so starting a program stays cheap.
class EnginePlugin {
public:
    // Contents/PlugIns of the bundle.
    static QString folderOf(const Bundle& bundle);

    // The root object of the plug-in library `fileName` in `folder`, loaded on first use and
    // kept for the life of the process; null when it cannot be loaded.
    static QObject* load(const QString& folder, const QString& fileName);

    // The engine interface T of that plug-in; null when it cannot be loaded or offers no T.
    template <class T>
    static T* engine(const QString& folder, const QString& fileName)
    {
        return qobject_cast<T*>(load(folder, fileName));
    }

    // Gives that engine on each call, loading it on the first; throws `failure` when it
    // cannot be had.
    template <class T>
    static std::function<T&()> provider(QString folder, QString fileName, PlatformError failure)
    {
        return [folder, fileName, failure]() -> T& {
            T* const loaded = engine<T>(folder, fileName);
            if (!loaded)
                throw failure;
            return *loaded;
        };
    }
};

} // namespace vesk
