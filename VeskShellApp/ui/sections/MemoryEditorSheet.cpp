#include "MemoryEditorSheet.h"

#include "VeskShellApp/ui/widgets/PrimaryButton.h"
#include "VeskShellApp/ui/widgets/ShellFocusRing.h"
#include "VeskShellApp/ui/widgets/ShellLabel.h"
#include "VeskShellApp/ui/widgets/ShellStyle.h"
#include "VeskShellApp/ui/widgets/ShellTheme.h"
#include "VeskShellApp/ui/widgets/WidgetVisibility.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vesk {

namespace {

constexpr int sheetWidth = 460;
constexpr int sheetPadding = 20;

// The editor's box: the text background in a rounded frame of the divider colour, and the
// focus ring while the editor has the focus (its caret alone is too faint a mark).
class EditorBox : public QWidget {
public:
    explicit EditorBox(QWidget& editor) : m_editor(editor) { editor.installEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
            update();
        return false;
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
        painter.fillPath(path, ShellTheme::textBackground());
        painter.setPen(QPen(ShellTheme::divider(), 1));
        painter.drawPath(path);
        if (ShellFocusRing::shows(m_editor))
            ShellFocusRing::paint(painter, QRectF(rect()), cornerRadius);
    }

private:
    static constexpr qreal cornerRadius = 6;
    QWidget& m_editor;
};

// The standard button, with the focus ring just inside its bezel: the style's own mark is a
// faint line of its highlight.
class SheetButton : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPushButton::paintEvent(event);
        if (ShellFocusRing::shows(*this)) {
            QPainter painter(this);
            ShellFocusRing::paint(painter, QRectF(rect()).adjusted(1, 1, -1, -1), 2);
        }
    }
};

} // namespace

MemoryEditorSheet::MemoryEditorSheet(const QString& title, const QString& actionTitle, const QString& text,
                                     bool isSaving, QWidget* parent)
    : QDialog(parent),
      m_title(new ShellLabel(title, shellFont(ShellTextStyle::headline), ShellForeground::primary)),
      m_editor(new QPlainTextEdit),
      m_placeholder(new ShellLabel(tr("For example:\nCall me Kai.\nI prefer aisle seats.\nI am based in Berlin."),
                                   shellFont(ShellTextStyle::body), ShellForeground::tertiary)),
      m_cancel(new SheetButton(tr("Cancel"))),
      m_action(new PrimaryButton(actionTitle)),
      m_saving(isSaving)
{
    setWindowTitle(title);
    setFixedWidth(sheetWidth);

    auto* hint = new ShellLabel(tr("Write this the way you would say it to a person. One useful detail is enough."),
                                shellFont(12), ShellForeground::secondary);
    hint->setWrapping(true);

    m_editor->setFont(shellFont(ShellTextStyle::body));
    m_editor->setFrameShape(QFrame::NoFrame);
    m_editor->setMinimumHeight(160);
    m_editor->setTabChangesFocus(true);
    m_editor->viewport()->setAutoFillBackground(false);
    m_editor->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    m_editor->setPlainText(text);
    // A starter example is a sentence to finish: typing goes after it.
    m_editor->moveCursor(QTextCursor::End);
    m_placeholder->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_placeholder->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* box = new EditorBox(*m_editor);
    auto* layers = new QGridLayout(box);
    layers->setContentsMargins(0, 0, 0, 0);
    auto* editorHolder = new QWidget;
    auto* editorPadding = new QVBoxLayout(editorHolder);
    editorPadding->setContentsMargins(8, 8, 8, 8);
    editorPadding->addWidget(m_editor);
    layers->addWidget(editorHolder, 0, 0);
    auto* placeholderHolder = new QWidget;
    placeholderHolder->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* placeholderPadding = new QVBoxLayout(placeholderHolder);
    placeholderPadding->setContentsMargins(13, 16, 13, 16);
    placeholderPadding->addWidget(m_placeholder);
    placeholderPadding->addStretch(1);
    layers->addWidget(placeholderHolder, 0, 0);

    auto* field = new QVBoxLayout;
    field->setSpacing(6);
    field->addWidget(
        new ShellLabel(tr("What should Vesk remember?"), shellFont(12, QFont::Medium), ShellForeground::primary));
    field->addWidget(box);

    // Neither button is ever the default, so Return stays a line break in the editor.
    m_cancel->setAutoDefault(false);
    m_cancel->setDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_action);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(sheetPadding, sheetPadding, sheetPadding, sheetPadding);
    column->setSpacing(12);
    // The sheet is as tall as its content and exactly its width wide: the strut holds the
    // content at the width the fixed width leaves it, which the minimum size then keeps.
    column->setSizeConstraint(QLayout::SetMinimumSize);
    column->addStrut(sheetWidth - 2 * sheetPadding);
    column->addWidget(m_title);
    column->addWidget(hint);
    column->addLayout(field);
    column->addWidget(
        new ShellLabel(tr("You can update this later if it changes."), shellFont(11), ShellForeground::secondary));
    column->addLayout(buttons);

    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] {
        refresh();
        Q_EMIT textEdited(m_editor->toPlainText());
    });
    connect(m_cancel, &QAbstractButton::clicked, this, &MemoryEditorSheet::cancelRequested);
    connect(m_action, &QAbstractButton::clicked, this, &MemoryEditorSheet::saveRequested);
    refresh();
}

MemoryEditorSheet::~MemoryEditorSheet()
{
    // The editor outlives this part of the sheet while the dialog deletes its children.
    m_editor->disconnect(this);
}

QString MemoryEditorSheet::title() const
{
    return m_title->text();
}

QString MemoryEditorSheet::actionTitle() const
{
    return m_action->text();
}

void MemoryEditorSheet::setTitles(const QString& title, const QString& actionTitle)
{
    m_title->showText(title);
    setWindowTitle(title);
    m_action->showTitle(actionTitle);
}

QString MemoryEditorSheet::text() const
{
    return m_editor->toPlainText();
}

void MemoryEditorSheet::setText(const QString& text)
{
    if (m_editor->toPlainText() == text)
        return;
    const QSignalBlocker quiet(m_editor);
    m_editor->setPlainText(text);
    m_editor->moveCursor(QTextCursor::End);
    refresh();
}

void MemoryEditorSheet::setSaving(bool saving)
{
    if (m_saving == saving)
        return;
    m_saving = saving;
    refresh();
}

bool MemoryEditorSheet::isBlank() const
{
    return m_editor->toPlainText().trimmed().isEmpty();
}

void MemoryEditorSheet::keyPressEvent(QKeyEvent* event)
{
    // Escape is Cancel's shortcut: it asks the presenter and never closes the sheet itself,
    // and it does nothing while a save runs.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (m_cancel->isEnabled())
            Q_EMIT cancelRequested();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void MemoryEditorSheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    m_editor->setFocus(Qt::OtherFocusReason);
}

void MemoryEditorSheet::refresh()
{
    const bool blank = isBlank();
    setShown(*m_placeholder, blank);
    m_cancel->setDisabled(m_saving);
    m_action->setDisabled(m_saving || blank);
}

} // namespace vesk
