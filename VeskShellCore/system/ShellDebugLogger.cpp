#include "VeskShellCore/system/ShellDebugLogger.h"

#include "VeskShellCore/base/Text.h"
#include "VeskShellCore/system/AccountHome.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vesk {
namespace {

// Keys whose values may carry prompts, replies, addresses or child output.
constexpr std::array<const char*, 9> sensitiveKeys = {
    "emailHint", "url", "stdoutPreview", "stderrPreview", "text", "input", "output", "prompt", "response",
};

struct Redaction {
    QRegularExpression pattern;
    QString replacement;
};

// Stops a path at white space, quotes, a comma or a closing bracket, so the text around a
// quoted or bracketed path stays readable.
constexpr char pathTail[] = R"([^\s"',)\]])";

// Paths under /Users/ or /home/, and the account's own home folder and anything below it.
QRegularExpression localPathPattern(const QString& accountHome)
{
    QString paths = QStringLiteral("(?:/Users/|/home/)") + QLatin1String(pathTail) + QLatin1Char('+');
    QString home = accountHome;
    while (home.endsWith(QLatin1Char('/')))
        home.chop(1);
    if (!home.isEmpty()) {
        // The home folder itself or anything below it, but not a sibling such as "/rootfs".
        paths += QLatin1Char('|') + QRegularExpression::escape(home) + QStringLiteral("(?![^/\\s\"',)\\]])")
                 + QLatin1String(pathTail) + QLatin1Char('*');
    }
    return QRegularExpression(paths, QRegularExpression::UseUnicodePropertiesOption);
}

std::vector<Redaction> buildRedactions(const QString& accountHome)
{
    const auto unicode = QRegularExpression::UseUnicodePropertiesOption;
    const auto caseless = unicode | QRegularExpression::CaseInsensitiveOption;
    std::vector<Redaction> stages;
    // Credentials go first: a key stage would otherwise take only "Bearer" as the value and
    // leave the token after it in clear. A token is everything up to the next white space, and
    // one that ends in the scheme word ("Bearer", "x=Bearer") is taken together with the token
    // after it, or that token would follow the first one's marker in clear.
    stages.push_back({QRegularExpression(QStringLiteral(R"(Bearer\s+(?:\S*Bearer\s+)*\S+)"), caseless),
                      QStringLiteral("Bearer [REDACTED]")});
    for (const char* key : sensitiveKeys) {
        const QString name = QString::fromLatin1(key);
        stages.push_back(
            {QRegularExpression(QStringLiteral(R"(\b)") + name + QStringLiteral(R"(=(("[^"]*")|\S+))"), unicode),
             name + QStringLiteral("=[REDACTED]")});
    }
    stages.push_back({QRegularExpression(QStringLiteral(R"([A-Z0-9._%+-]+@[A-Z0-9.-]+\.[A-Z]{2,})"), caseless),
                      QStringLiteral("[EMAIL]")});

    stages.push_back({localPathPattern(accountHome), QStringLiteral("[LOCAL_PATH]")});
    return stages;
}

// Patterns compiled once per home folder for the whole process: every runtime command logs
// from a fresh thread of its own, so a per-thread cache compiled them again for every
// command, which made up most of the client's own cost per command. Compiled patterns are
// only read afterwards, which any number of threads may do at once. A cache is made once and
// never destroyed: threads still running while the process ends log through it after the
// static objects are gone.
template <class Compiled>
class CompiledForHome {
public:
    static CompiledForHome& instance()
    {
        static auto* const cache = new CompiledForHome;
        return *cache;
    }

    template <class Build>
    std::shared_ptr<const Compiled> forHome(const QString& accountHome, Build build)
    {
        const std::lock_guard lock(m_mutex);
        if (!m_compiled || m_home != accountHome) {
            m_compiled = std::make_shared<const Compiled>(build(accountHome));
            m_home = accountHome;
        }
        return m_compiled;
    }

private:
    CompiledForHome() = default;

    std::mutex m_mutex;
    QString m_home;
    std::shared_ptr<const Compiled> m_compiled;
};

// One writer thread for the whole process. It is never stopped: lines submitted while the
// process ends may be lost, which the log accepts in exchange for never delaying exit.
class LogQueue {
public:
    static LogQueue& instance()
    {
        static LogQueue* queue = new LogQueue;
        return *queue;
    }

    void submit(QByteArray line)
    {
        {
            std::lock_guard lock(m_mutex);
            m_pending.push_back(std::move(line));
        }
        m_wake.notify_one();
    }

    void waitUntilDrained()
    {
        std::unique_lock lock(m_mutex);
        m_drained.wait(lock, [this] { return m_pending.empty() && !m_writing; });
    }

private:
    LogQueue()
    {
        std::thread([this] { run(); }).detach();
    }

    [[noreturn]] void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return !m_pending.empty(); });
            QByteArray line = std::move(m_pending.front());
            m_pending.pop_front();
            m_writing = true;
            lock.unlock();
            append(line);
            lock.lock();
            m_writing = false;
            if (m_pending.empty())
                m_drained.notify_all();
        }
    }

    static void append(const QByteArray& line)
    {
        const QString file = ShellDebugLogger::logFileURL();
        const QString folder = QFileInfo(file).path();
        if (!QDir().mkpath(folder))
            return;
        // The support folder may be shared (VESK_APP_SUPPORT_DIR), so someone else could have
        // planted the "logs" folder, the file or a link in their place to steer our appends
        // into another file: lines go only into a folder and file of our own, reached
        // without following a link, and both are checked on the opened descriptors.
        const int folderFd
            = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folderFd < 0)
            return;
        if (!ownedByUs(folderFd)) {
            ::close(folderFd);
            return;
        }
        ::fchmod(folderFd, 0700);
        // Appending mode makes each line one write at the end of the file, whichever
        // process wrote last; creating with O_CREAT never replaces a file another process
        // has just made.
        const QByteArray name = QFile::encodeName(QFileInfo(file).fileName());
        const int fd = ::openat(folderFd, name.constData(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        ::close(folderFd);
        if (fd < 0)
            return;
        if (!ownedByUs(fd)) {
            ::close(fd);
            return;
        }
        // A process killed in the middle of a line leaves it without its line break; the
        // next line starts on a line of its own instead of running into it.
        const QByteArray bytes = endsWithLineBreak(fd) ? line : '\n' + line;
        bool written = true;
        for (qsizetype offset = 0; offset < bytes.size();) {
            const ssize_t n = ::write(fd, bytes.constData() + offset, size_t(bytes.size() - offset));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                written = false;
                break;
            }
            offset += n;
        }
        if (written)
            ::fchmod(fd, 0600);
        ::close(fd);
    }

    static bool ownedByUs(int fd)
    {
        struct stat info {};
        return ::fstat(fd, &info) == 0 && info.st_uid == ::geteuid();
    }

    // An empty file counts as ending with one; so does one whose end cannot be read, as
    // the log never fails a write over it.
    static bool endsWithLineBreak(int fd)
    {
        struct stat info {};
        if (::fstat(fd, &info) != 0 || info.st_size == 0)
            return true;
        char last = 0;
        return ::pread(fd, &last, 1, info.st_size - 1) != 1 || last == '\n';
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_drained;
    std::deque<QByteArray> m_pending;
    bool m_writing = false;
};

} // namespace

void ShellDebugLogger::log(const QString& message)
{
    const QString time = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    static const QString* const accountHome = new QString(accountHomeFolder()); // never destroyed, as above
    const QString line
        = QLatin1Char('[') + time + QStringLiteral("] ") + sanitize(message, *accountHome) + QLatin1Char('\n');
    LogQueue::instance().submit(line.toUtf8());
}

QString ShellDebugLogger::preview(const QByteArray& data, qsizetype)
{
    if (data.isEmpty())
        return QStringLiteral("(empty)");
    return QStringLiteral("[REDACTED bytes=%1]").arg(data.size());
}

QString ShellDebugLogger::logFileURL()
{
    QString root = text::trimmed(qEnvironmentVariable("VESK_APP_SUPPORT_DIR"));
    if (root.isEmpty())
        root = defaultSupportFolder();
    return root + QStringLiteral("/logs/shell-debug.log");
}

QString ShellDebugLogger::sanitize(const QString& message, const QString& accountHome)
{
    const std::shared_ptr<const std::vector<Redaction>> stages
        = CompiledForHome<std::vector<Redaction>>::instance().forHome(accountHome, &buildRedactions);
    QString result = message;
    for (const Redaction& stage : *stages)
        result.replace(stage.pattern, stage.replacement);
    return result;
}

QString ShellDebugLogger::maskLocalPaths(const QString& message, const QString& accountHome)
{
    const std::shared_ptr<const QRegularExpression> pattern
        = CompiledForHome<QRegularExpression>::instance().forHome(accountHome, &localPathPattern);
    QString result = message;
    return result.replace(*pattern, QStringLiteral("[LOCAL_PATH]"));
}

void ShellDebugLogger::waitUntilWritten()
{
    LogQueue::instance().waitUntilDrained();
}

} // namespace vesk
