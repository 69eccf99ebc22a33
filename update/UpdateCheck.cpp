#include "update/UpdateCheck.h"

#include "data/DbErrors.h"
#include "data/FtpClient.h"
#include "data/Notices.h"
#include "data/ProgramValues.h"
#include "data/SqlLiterals.h"
#include "data/Waiting.h"
#include "system/Launcher.h"
#include "system/SystemRoutines.h"
#include "update/UpdateProgress.h"
#include "update/UpdateTexts.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryFile>

#include <algorithm>
#include <exception>
#include <functional>
#include <optional>
#include <sodium.h>
#include <utility>

#ifdef Q_OS_WIN
#include <QStorageInfo>
#else
#include <sys/statvfs.h>
#endif

using namespace Qt::StringLiterals;
using namespace UpdateTexts;

namespace {

const QString kOperation = u"Sto scaricando l'aggiornamento"_s;
const QString kCaption = u"Elaborazione in corso"_s;
const QString kStopped = u"Download Interrotto dall'utente!"_s;
const QString kIncomplete = u"Download dell'aggiornamento non completato: verrà riproposto al "
                            u"prossimo avvio del programma."_s;
const QString kBadSignature =
    u"Aggiornamento scartato: la firma dell'installazione non è valida."_s;
const QString kCheckStoppedAtStart = u"Controllo degli aggiornamenti interrotto: sarà ripetuto al "
                                     u"prossimo avvio del programma."_s;
const QString kFinished =
    u"Download completato.\rPer installare l'aggiornamento è sufficiente chiudere il programma e "
    u"seguire le indicazione proposte."_s;

// The client's progress handler belongs to the download while it runs; whoever had it before gets
// it back after it, whatever way it ends. The end of the transfer needs no handler: what follows
// it depends on how the get call ends, so it runs once that call has returned.
class ProgressHandler {
public:
    ProgressHandler(FtpClient& ftp, std::function<void(qint64)> work)
        : m_ftp(ftp), m_work(std::exchange(ftp.OnWork, std::move(work))) {}
    ~ProgressHandler() { m_ftp.OnWork = std::move(m_work); }
    ProgressHandler(const ProgressHandler&) = delete;
    ProgressHandler& operator=(const ProgressHandler&) = delete;

private:
    FtpClient& m_ftp;
    std::function<void(qint64)> m_work;
};

// Closes the progress window on every way out of the download.
class OpenWindow {
public:
    explicit OpenWindow(UpdateProgress& progress) : m_progress(progress) {}
    ~OpenWindow() { m_progress.Close(); }
    OpenWindow(const OpenWindow&) = delete;
    OpenWindow& operator=(const OpenWindow&) = delete;

private:
    UpdateProgress& m_progress;
};

QString megabytes(qint64 bytes) {
    constexpr qint64 kMegabyte = 1024 * 1024;
    return QString::number(bytes / kMegabyte + (bytes % kMegabyte != 0 ? 1 : 0));
}

QString noSize(const QString& name) {
    return u"Aggiornamento "_s + name +
           u" non proposto: il server non ne comunica la dimensione, quindi non si potrebbe "
           u"verificare che arrivi completo."_s;
}

// The bytes an ordinary writer may still put on the disk that holds `folder`; -1 when the system
// cannot tell. On POSIX straight from the file system, which also answers inside a chroot, where
// the mount table does not show the folder's mount.
qint64 freeSpace(const QString& folder) {
#ifdef Q_OS_WIN
    const QStorageInfo storage(folder);
    return storage.isValid() && storage.isReady() ? storage.bytesAvailable() : -1;
#else
    struct statvfs info {};
    if (::statvfs(QFile::encodeName(folder).constData(), &info) != 0)
        return -1;
    return static_cast<qint64>(info.f_bavail) * static_cast<qint64>(info.f_frsize);
#endif
}

QString noSpace(const QString& name, qint64 size, const QString& folder, qint64 available) {
    return u"Aggiornamento %1 non proposto: servono %2 MB, ma sul disco della cartella %3 ne "
           u"restano liberi solo %4 MB. Libera spazio e avvia di nuovo il programma."_s.arg(
               name, megabytes(size), QDir::toNativeSeparators(folder),
               megabytes(std::max<qint64>(available, 0)));
}

#ifndef Q_OS_WIN
// The refusals of the installer's own check.
const QString kCannotInstall = u"L'aggiornamento scaricato è stato scartato perché non può essere "
                               u"installato:\r"_s;
const QString kCheckStopped = u"Controllo dell'aggiornamento interrotto dall'utente: verrà "
                              u"riproposto al prossimo avvio del programma."_s;

QString otherVersion(const QString& name, const QString& found) {
    return u"Aggiornamento scartato: il file "_s + name + u" contiene la versione "_s + found +
           u" del programma, non quella che il suo nome indica."_s;
}
#endif

QString checkFailedAtStart(const QString& heading) {
    return u"Non è stato possibile controllare se esiste una versione più recente del programma"_s +
           (heading.isEmpty() ? QString() : u":\r"_s + heading) +
           u".\rIl controllo sarà ripetuto al prossimo avvio."_s;
}

// What a stopped or failed download left is no installer of anybody's: it is deleted, not moved
// to the recycle bin, which keeps what the user may want back.
void removePartial(const QString& path) {
    QFile::remove(path);
}

void disconnectQuietly(FtpClient& ftp) {
    try {
        ftp.Disconnect();
    } catch (const std::exception&) {
        // The download is over either way; a server that fails to say goodbye changes nothing.
    }
}

} // namespace

const QString UpdateCheck::Folder = u"\\Programma"_s;

UpdateCheck::UpdateCheck(NoticeSink& notices, FtpClient& ftp, UpdateProgress& progress,
                         int updatePort, QString updateDir, QString publicKey)
    : m_notices(notices), m_ftp(ftp), m_progress(progress), m_updatePort(updatePort),
      m_updateDir(std::move(updateDir)), m_publicKey(std::move(publicKey)) {}

QCoro::Task<void> UpdateCheck::CheckForUpdate() {
    if (m_ftp.Connected())
        m_ftp.Disconnect();
    m_ftp.Port = m_updatePort;
    co_await m_ftp.ConnectAsync();
    co_await m_ftp.ChangeDirAsync(Folder);
    std::optional<QString> newer;
    const QStringList names = co_await m_ftp.ListNamesAsync();
    for (const QString& name : names) {
        // Only a name of the exact form counts: the name becomes a local path below.
        const std::optional<QString> version = InstallerVersion(name);
        if (!version)
            continue;
        m_fileName = name;
        m_fileSize = co_await m_ftp.SizeAsync(name);
        if (TextToFloat(*version) > kProgramVersion) {
            newer = version;
            break;
        }
    }
    if (!newer)
        co_return;

    // Without the size no transfer can be told complete, and a cut installer must never run.
    if (m_fileSize <= 0) {
        m_ftp.Disconnect();
        co_await TellWarning(m_notices, noSize(m_fileName));
        co_return;
    }
    // A disk that cannot tell its free space is tried: a transfer that finds it full fails and
    // leaves nothing behind.
    const qint64 available = freeSpace(m_updateDir);
    if (available >= 0 && available < m_fileSize) {
        m_ftp.Disconnect();
        co_await TellWarning(m_notices, noSpace(m_fileName, m_fileSize, m_updateDir, available));
        co_return;
    }
    QByteArray signature;
    if (!m_publicKey.isEmpty()) {
        signature = co_await fetchSignature();
        if (signature.isEmpty()) {
            m_ftp.Disconnect();
            co_await TellWarning(m_notices, kBadSignature);
            co_return;
        }
    }
    const bool wanted = co_await AskYesNo(m_notices, UpdateQuestion(*newer));
    if (!wanted) {
        m_ftp.Disconnect();
        co_return;
    }
    co_await download(*newer, signature);
}

QCoro::Task<void> UpdateCheck::CheckAtStart() {
    QString failure;
    try {
        co_await CheckForUpdate();
    } catch (const FtpAborted&) {
        // Stopped by the closing: nothing more is told, and the start ends.
        if (Waiting::Closing())
            throw SilentAbort();
        disconnectQuietly(m_ftp);
        failure = kCheckStoppedAtStart;
    } catch (const FtpError& error) {
        disconnectQuietly(m_ftp);
        failure = checkFailedAtStart(error.heading());
    }
    // The start goes on once the user has read why the check ended.
    if (!failure.isEmpty())
        co_await TellWarning(m_notices, failure);
}

// The detached signature beside the installer; empty when there is none.
QCoro::Task<QByteArray> UpdateCheck::fetchSignature() {
    const QString name = m_fileName + u".sig"_s;
    const qint64 size = co_await m_ftp.SizeAsync(name);
    if (size != crypto_sign_BYTES)
        co_return QByteArray();
    QTemporaryFile file(m_updateDir + u"signature-XXXXXX"_s);
    if (!file.open())
        co_return QByteArray();
    co_await m_ftp.GetAsync(name, file.fileName(), true, false);
    file.seek(0);
    co_return file.readAll();
}

QCoro::Task<void> UpdateCheck::download(QString version, QByteArray signature) {
    const QString target = m_updateDir + m_fileName;
    // An earlier copy of the same name is the user's to get back, as any replaced file.
    DeleteToRecycleBin(target);
    std::optional<QString> refusal;
    {
        m_progress.Start(kOperation, m_fileSize, kCaption);
        const OpenWindow window(m_progress);
        m_clock.start();
        m_lastEstimate = 0;
        m_downloading = true;
        m_progress.SetOperation(m_fileName);
        const Outcome outcome = co_await transfer(target);
        m_downloading = false;
        disconnectQuietly(m_ftp);

        if (m_progress.StopRequested())
            refusal = kStopped;
        else if (outcome != Outcome::Complete || QFileInfo(target).size() != m_fileSize)
            refusal = kIncomplete;
        else if (!signature.isEmpty() && !verified(target, version, signature))
            refusal = kBadSignature;
        else {
            const std::function<bool()> stopRequested = [this] {
                return m_progress.StopRequested();
            };
            refusal = co_await CheckInstaller(target, version, stopRequested, m_ftp.waitObserver());
        }

        if (refusal) {
            removePartial(target);
            co_await TellWarning(m_notices, *refusal);
        } else {
            m_installer = target;
            co_await TellInfo(m_notices, kFinished);
        }
    }
    if (refusal)
        throw SilentAbort();
}

QCoro::Task<UpdateCheck::Outcome> UpdateCheck::transfer(QString target) {
    const ProgressHandler handler(m_ftp, [this](qint64 count) { FTPWork(count); });
    Outcome outcome = Outcome::Complete;
    try {
        const bool resume = co_await m_ftp.CanResumeAsync();
        co_await m_ftp.GetAsync(m_fileName, target, true, resume);
    } catch (const SilentAbort&) {
        outcome = Outcome::Stopped;
    } catch (const std::exception&) {
        // A cut connection or a server error: what came is no installer, as the checks after
        // the transfer tell the user.
        outcome = Outcome::Failed;
    }
    co_return outcome;
}

// The signed message is the name the installer was made under, which carries its version, on a
// line of its own and then its bytes: an older installer renamed as a newer one fails.
bool UpdateCheck::verified(const QString& target, const QString& version,
                           const QByteArray& signature) const {
    const QByteArray key = QByteArray::fromBase64(m_publicKey.toLatin1());
    QFile file(target);
    if (sodium_init() < 0 || key.size() != crypto_sign_PUBLICKEYBYTES ||
        signature.size() != crypto_sign_BYTES || !file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray content = InstallerName(version).toUtf8() + '\n' + file.readAll();
    return crypto_sign_verify_detached(
               reinterpret_cast<const unsigned char*>(signature.constData()),
               reinterpret_cast<const unsigned char*>(content.constData()),
               static_cast<unsigned long long>(content.size()),
               reinterpret_cast<const unsigned char*>(key.constData())) == 0;
}

void UpdateCheck::FTPWork(qint64 workCount) {
    if (m_progress.StopRequested()) {
        m_ftp.Abort();
        throw SilentAbort();
    }
    m_progress.SetPosition(workCount);
    const auto elapsed = static_cast<quint32>(m_clock.elapsed());
    const std::optional<QString> label =
        TimeLabel(elapsed, elapsed - m_lastEstimate, static_cast<double>(m_fileSize),
                  static_cast<double>(workCount));
    if (label) {
        m_progress.SetTimeText(*label);
        if (!label->isEmpty())
            m_lastEstimate = elapsed;
    }
    m_progress.SetPositionText(
        PositionText(static_cast<double>(workCount), static_cast<double>(m_fileSize)));
}

QCoro::Task<std::optional<QString>> CheckInstaller(QString installer, QString version,
                                                   std::function<bool()> stopRequested,
                                                   Waiting::Observer* waits) {
#ifdef Q_OS_WIN
    // The Windows installer is made by another tool and has no check of its own to run.
    Q_UNUSED(installer);
    Q_UNUSED(version);
    Q_UNUSED(stopRequested);
    Q_UNUSED(waits);
    co_return std::nullopt;
#else
    // A download comes without the execute bit.
    QFile::setPermissions(installer, QFile::permissions(installer) | QFile::ExeOwner |
                                         QFile::ExeUser | QFile::ExeGroup);
    const QString name = QFileInfo(installer).fileName();
    QProcess check;
    check.start(installer, {u"--check"_s});
    if (!check.waitForStarted())
        co_return kCannotInstall + u"il file "_s + name + u" non si può avviare ("_s +
            check.errorString() + u")."_s;
    // The window keeps working while the installer checks itself, and the check can be stopped.
    constexpr int kCheckLimitMinutes = 5;
    constexpr int kLookAgainMs = 10;
    QElapsedTimer clock;
    clock.start();
    Waiting::StepWait wait(waits);
    while (!check.waitForFinished(0) && check.state() != QProcess::NotRunning) {
        const bool stepStopped = co_await wait.step(kLookAgainMs);
        const bool stopped = stepStopped || (stopRequested && stopRequested());
        const bool late = clock.elapsed() >= kCheckLimitMinutes * 60 * 1000;
        if (!stopped && !late)
            continue;
        check.kill();
        check.waitForFinished();
        if (stopped)
            co_return kCheckStopped;
        co_return kCannotInstall + u"il controllo del file "_s + name +
            u" non è terminato entro %1 minuti."_s.arg(kCheckLimitMinutes);
    }
    const QString said = QString::fromUtf8(check.readAllStandardError()).trimmed();
    if (check.exitStatus() != QProcess::NormalExit || check.exitCode() != 0)
        co_return kCannotInstall +
            (said.isEmpty() ? u"il controllo del file "_s + name + u" è fallito."_s : said);
    const QString found = QString::fromUtf8(check.readAllStandardOutput()).trimmed();
    if (found.isEmpty())
        co_return kCannotInstall + u"il file "_s + name +
            u" non indica la versione del programma che contiene."_s;
    if (found != version)
        co_return otherVersion(name, found);
    co_return std::nullopt;
#endif
}

void RemoveRunInstallers(const QString& updateDir) {
    const QDir folder(updateDir);
    for (const QString& name : folder.entryList(QDir::Files)) {
        const std::optional<QString> version = InstallerVersion(name);
        if (version && TextToFloat(*version) <= kProgramVersion)
            QFile::remove(folder.filePath(name));
    }
}

void StartInstaller(const QString& installer, const QString& programDir, NoticeSink& notices) {
#ifdef Q_OS_WIN
    Q_UNUSED(programDir);
    RunProgram(QDir::toNativeSeparators(installer), {}, 5, 0, &notices);
#else
    // The self-extracting installer is told where the program it replaces lives, as an argument
    // of its own: no shell and no quoting stand between the folder's name and the installer.
    QFile::setPermissions(installer, QFile::permissions(installer) | QFile::ExeOwner |
                                         QFile::ExeUser | QFile::ExeGroup);
    RunProgram(installer, {QDir::cleanPath(programDir)}, 5, 0, &notices);
#endif
}
