/*
 * Places the window once and tells its content when each showing starts and ends, with
 * m_contentShown keeping windowShown and windowLeft paired. Content set while the window is
 * visible is told at once; otherwise the next showEvent tells it.
 */
#include "VeskShellApp/app/ShellMainWindow.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStyle>

namespace vesk {

ShellMainWindow::ShellMainWindow(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("Vesk"));
    setUnifiedTitleAndToolBarOnMac(true);
    resize(600, 600);
}

void ShellMainWindow::setContent(ShellContent* content)
{
    m_content = content;
    setCentralWidget(content);
    connect(content, &ShellContent::firstTaskStarted, this, &ShellMainWindow::contentStarted);
    if (isVisible() && !m_contentShown) {
        m_contentShown = true;
        content->windowShown();
    }
}

void ShellMainWindow::showEvent(QShowEvent* event)
{
    if (!m_placed) {
        m_placed = true;
        // Centres the current size in the screen's available area; for example, 600×600 in a
        // 1920×1080 area at the origin lands at (660, 240). Later shows keep whatever geometry the
        // window has.
        const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
        if (screen)
            setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), screen->availableGeometry()));
    }
    QMainWindow::showEvent(event);
    if (m_contentShown)
        return;
    m_contentShown = true;
    if (m_content)
        m_content->windowShown();
}

void ShellMainWindow::hideEvent(QHideEvent* event)
{
    QMainWindow::hideEvent(event);
    // Minimising hides the window's surface but leaves it visible to Qt: it stays
    // on screen.
    if (isVisible() || !m_contentShown)
        return;
    m_contentShown = false;
    if (m_content)
        m_content->windowLeft();
    Q_EMIT contentLeft();
}

} // namespace vesk
