#pragma once

#include "VeskShellApp/viewmodel/ShellViewModelTypes.h"

#include <QList>
#include <QScrollArea>

#include <optional>

class QVBoxLayout;

namespace vesk {

class ShellCapabilityManaging;
class ShellNotice;
class ShellViewModelInterface;

// The dashboard's detail column: the view model's error and notice above the selected
// section, scrolling as one. A section's view is built anew only when another section is
// selected, so assigning the shown one keeps its state and scroll position. The column
// returns to its top whenever it comes on screen and whenever the view model's detail
// reset key changes.
class ContentColumn : public QScrollArea {
    Q_OBJECT

public:
    ContentColumn(ShellViewModelInterface& model, ShellCapabilityManaging& capabilities, QWidget* parent = nullptr);

    // The view of the section shown; none before the first section is built.
    QWidget* sectionView() const { return m_sectionView; }
    ShellNotice* errorNotice() const { return m_error; }
    ShellNotice* infoNotice() const { return m_notice; }

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void showSection(ShellSection section);
    // Takes a section's view off screen and away from the view model at once, and deletes it
    // on later turns: a long list's rows a slice per turn first, so that leaving it never
    // holds up a frame.
    void retire(QWidget& view);
    // One turn's deleting; another turn follows while some is left.
    void releaseRetired();
    void queueRelease();
    void scrollToTop();

    ShellViewModelInterface& m_model;
    ShellCapabilityManaging& m_capabilities;
    QVBoxLayout* m_stack;
    QWidget* m_errorBox;
    QWidget* m_noticeBox;
    ShellNotice* m_error;
    ShellNotice* m_notice;
    QWidget* m_sectionBox;
    QWidget* m_sectionView = nullptr;
    std::optional<ShellSection> m_shownSection;
    // Views taken off screen and not yet deleted, the oldest first.
    QList<QWidget*> m_retired;
    // From a switch until the new view first paints, while what was left behind waits.
    bool m_awaitingPaint = false;
    bool m_releaseQueued = false;
    // The column was taken to its end, and keeps to it.
    bool m_atEnd = false;
    std::optional<QString> m_resetKey;
};

} // namespace vesk
