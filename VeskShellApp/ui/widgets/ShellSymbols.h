#pragma once

#include "VeskShellApp/ui/widgets/ShellLabel.h"

#include <QFont>
#include <QString>
#include <QStringList>

#include <optional>

namespace vesk {

// The window's symbols, named as the pages name them, drawn from the Material Icons font.
namespace ShellSymbols {

// Every symbol name the pages use.
QStringList names();
// The glyph drawn for `name`; none for a name the table lacks.
std::optional<char32_t> glyph(const QString& name);
// The symbol font at `points` logical pixels, loaded once from the system's font folder.
QFont font(qreal points);

} // namespace ShellSymbols

// One symbol in one foreground. Keeps the symbol's name for tests and tools.
class ShellSymbolLabel : public ShellLabel {
    Q_OBJECT
    Q_PROPERTY(QString symbolName READ symbolName)

public:
    ShellSymbolLabel(const QString& symbolName, qreal points, ShellForeground foreground, QWidget* parent = nullptr);

    QString symbolName() const { return m_symbolName; }
    void setSymbol(const QString& symbolName);

private:
    QString m_symbolName;
};

} // namespace vesk
