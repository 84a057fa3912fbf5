#pragma once

#include <QDialog>

class QPlainTextEdit;
class QPushButton;

namespace vesk {

class PrimaryButton;
class ShellLabel;

// The sheet in which the user writes one memory. It never saves and never closes itself:
// Cancel (or Escape) and the action ask the presenter, which decides. Only a close by the
// window manager ends it from here, reported by finished(). The text is the presenter's,
// written back keystroke by keystroke through textEdited().
class MemoryEditorSheet : public QDialog {
    Q_OBJECT

public:
    MemoryEditorSheet(const QString& title, const QString& actionTitle, const QString& text, bool isSaving,
                      QWidget* parent = nullptr);
    ~MemoryEditorSheet() override;

    QString title() const;
    QString actionTitle() const;
    void setTitles(const QString& title, const QString& actionTitle);
    QString text() const;
    // Shows the presenter's text; the editor keeps its cursor when it already holds it.
    void setText(const QString& text);
    bool isSaving() const { return m_saving; }
    void setSaving(bool saving);
    // Whether the text is blank: nothing but white space and line breaks.
    bool isBlank() const;

    QPlainTextEdit* editor() const { return m_editor; }
    QPushButton* cancelButton() const { return m_cancel; }
    PrimaryButton* actionButton() const { return m_action; }
    // The placeholder over the editor, shown while the text is blank.
    ShellLabel* placeholder() const { return m_placeholder; }

Q_SIGNALS:
    void textEdited(const QString& text);
    void cancelRequested();
    void saveRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    ShellLabel* m_title;
    QPlainTextEdit* m_editor;
    ShellLabel* m_placeholder;
    QPushButton* m_cancel;
    PrimaryButton* m_action;
    bool m_saving;
};

} // namespace vesk
