#pragma once

#include "VeskShellApp/ui/sections/MemoryEditorSheet.h"
#include "VeskShellCore/base/CancelToken.h"
#include "VeskShellCore/runtime/records/PackagedMemoryRecords.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QLocale>
#include <QPointer>
#include <QStringList>
#include <QTimeZone>
#include <QWidget>

#include <memory>
#include <optional>

class QPushButton;

namespace vesk {

class MemoryTimestampFormat;
class PrimaryButton;
class ShellLabel;
class ShellLazyColumn;
class ShellPageSection;
class ShellViewModelInterface;

// The memories the assistant keeps about the user: the list (or a card with examples when
// there is none), reloading it, and the editor sheet for a new memory or an edit. Memories
// change only through the view model; the section keeps just the editor's state.
class MemoriesSection : public QWidget {
    Q_OBJECT

public:
    static inline const QStringList starterMemoryExamples{
        QStringLiteral("Call me Kai."),
        QStringLiteral("I live in Berlin and work Central European Time hours."),
        QStringLiteral("I prefer oat milk in coffee."),
        QStringLiteral("I'm interviewing for product design roles."),
    };

    explicit MemoriesSection(ShellViewModelInterface& model, QWidget* parent = nullptr);
    ~MemoriesSection() override;

    // The count title: "Memories", "1 memory", "12 memories".
    static QString memoriesHeader(qsizetype count);
    // The label of a memory's kind; none for a kind outside the five known words.
    static std::optional<QString> memoryKindLabel(const QString& kind);
    // A runtime timestamp (milliseconds since 1970 UTC) as an absolute date with an
    // abbreviated month and the time in hours and minutes, as `locale` writes it in `zone`.
    static QString formattedTimestamp(qint64 milliseconds, const QLocale& locale, const QTimeZone& zone);

    void presentCreateEditor(const QString& text);
    void presentEditEditor(const PackagedMemoryRecord& memory);
    void dismissEditor();
    void saveCurrentDraft();

    bool isShowingEditor() const { return m_isShowingEditor; }
    const std::optional<PackagedMemoryRecord>& editingMemory() const { return m_editingMemory; }
    const QString& draftText() const { return m_draftText; }
    // The open editor sheet; null while none shows.
    MemoryEditorSheet* editorSheet() const { return m_sheet; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    static QCoro::Task<void> saveDraft(CancelToken token, QPointer<MemoriesSection> self,
                                       QPointer<ShellViewModelInterface> model,
                                       std::optional<PackagedMemoryRecord> memory, QString text);
    QWidget* buildEmptyState();
    QWidget* memoryRow(const PackagedMemoryRecord& memory, MemoryTimestampFormat& dates);
    void showEditor();
    void sheetClosed();
    void refresh();
    void refreshList();

    ShellViewModelInterface& m_model;
    bool m_isShowingEditor = false;
    std::optional<PackagedMemoryRecord> m_editingMemory;
    QString m_draftText;

    ShellPageSection* m_page;
    QPushButton* m_refresh;
    PrimaryButton* m_add;
    QWidget* m_emptyState;
    PrimaryButton* m_addFirst;
    ShellLazyColumn* m_list;
    std::optional<QList<PackagedMemoryRecord>> m_shownMemories;
    // How the shown memories' rows write their dates, kept for the rows built as they scroll
    // into view.
    std::shared_ptr<MemoryTimestampFormat> m_dates;
    ShellLabel* m_guidance;
    QPointer<MemoryEditorSheet> m_sheet;
};

} // namespace vesk
