#pragma once

#include <QWidget>

namespace vesk {

class ShellNotice;
class ShellViewModelInterface;

// The view model's error ("Needs attention") and, where the page shows it, its notice
// ("Updated"), in that order; empty, and no taller than nothing, when neither shows.
class RootFeedbackNotices : public QWidget {
    Q_OBJECT

public:
    RootFeedbackNotices(ShellViewModelInterface& model, bool showNotice, QWidget* parent = nullptr);

    // The notices showing, top to bottom.
    QList<const ShellNotice*> shownNotices() const;

private:
    void refresh();

    ShellViewModelInterface& m_model;
    bool m_showNotice;
    ShellNotice* m_error;
    ShellNotice* m_notice;
};

} // namespace vesk
