// What the assistant remembers about the user: reading, adding and changing memories.

#include "VeskShellApp/viewmodel/ShellViewModel.h"
#include "VeskShellCore/runtime/VeskProductSurfaceText.h"

namespace vesk {

bool ShellViewModel::canCreateMemory() const
{
    // False until a memories report has arrived and that report carries a create target, so no
    // report and a report without a target read the same.
    return m_memoriesReport && m_memoriesReport->createTarget;
}

QString ShellViewModel::memoryCreateTargetSummary() const
{
    // Shares its test with canCreateMemory, so the hint and the add control agree on when adding
    // is possible.
    if (!canCreateMemory())
        return QStringLiteral("Finish setup before adding memories.");
    return QStringLiteral("Write it in plain language, like \"Call me Kai\" or \"I prefer oat milk.\"");
}

QCoro::Task<void> ShellViewModel::refreshMemories()
{
    // A local copy of the shared pointer keeps the client alive across the suspension, even if
    // m_client is replaced meanwhile.
    const std::shared_ptr<ShellRuntimeCommands> client = m_client;
    if (!client)
        co_return;
    // The guard turns null if the view model is destroyed while the read is pending; the code then
    // returns without touching any member.
    const QPointer<ShellViewModel> self(this);
    std::exception_ptr failure;
    std::optional<PackagedMemoriesReport> report;
    try {
        auto reading = client->memories();
        report = co_await reading;
    } catch (...) {
        // The failure is only stored here, because the object may already be gone; it is shown
        // once self has been checked.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        presentError(failure, QStringLiteral("Vesk couldn't load memories right now. Please try again."));
        co_return;
    }
    // Clears any earlier error only on success; a failed read leaves the previous report
    // published.
    publish(m_memoriesReport, std::move(report));
    setLastError(std::nullopt);
}

QCoro::Task<bool> ShellViewModel::createMemory(QString text)
{
    return saveMemory(true, std::nullopt, std::move(text));
}

QCoro::Task<bool> ShellViewModel::updateMemory(PackagedMemoryRecord memory, QString text)
{
    return saveMemory(false, std::move(memory), std::move(text));
}

// With creating false, memory must hold a record, since its id is read; updateMemory always passes
// one and createMemory passes none.
QCoro::Task<bool> ShellViewModel::saveMemory(bool creating, std::optional<PackagedMemoryRecord> memory, QString text)
{
    const std::shared_ptr<ShellRuntimeCommands> client = m_client;
    if (!client)
        co_return false;
    const QPointer<ShellViewModel> self(this);
    const Logger log = m_log;
    setIsLoading(true);
    std::exception_ptr failure;
    std::optional<PackagedMemoryMutationEnvelope> reply;
    try {
        auto saving = creating ? client->createMemory(text) : client->updateMemory(memory->id, text);
        reply = co_await saving;
    } catch (...) {
        failure = std::current_exception();
    }
    // The loading flag is not reset here: the object it belongs to no longer exists.
    if (!self)
        co_return false;
    if (failure) {
        presentError(failure, creating
                                  ? QStringLiteral("Vesk couldn't save that memory right now. Please try again.")
                                  : QStringLiteral("Vesk couldn't update that memory right now. Please try again."));
        setIsLoading(false);
        co_return false;
    }
    // The memory is saved once the command succeeded: a failed refresh must not send the
    // user to save it a second time.
    try {
        co_await refreshAfterMutation(true, std::nullopt);
    } catch (...) {
        log(QStringLiteral("shell-view-model event=memory refresh_failed error=") + describe(std::current_exception()));
    }
    // The object went away during the refresh, but the save itself succeeded, so the result is
    // still true.
    if (!self)
        co_return true;
    // The runtime's message is shown after sanitising, with the fixed sentence as fallback.
    setNotice(VeskProductSurfaceText::sanitizeUserFacingText(
        reply->message, creating ? QStringLiteral("Saved the memory for this Vesk install.")
                                 : QStringLiteral("Updated the memory for this Vesk install.")));
    // Publishing only on change avoids announcing the same section again.
    if (m_selectedSection != ShellSection::memories)
        publish(m_selectedSection, ShellSection::memories);
    setIsLoading(false);
    co_return true;
}

} // namespace vesk
