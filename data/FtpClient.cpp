#include "data/FtpClient.h"

#include "data/Waiting.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QUrl>

#include <curl/curl.h>

#include <utility>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

using namespace Qt::StringLiterals;

FtpError::FtpError(QString message, int code, QString heading)
    : AppError(std::move(message)), m_code(code), m_heading(std::move(heading)) {}

// The transfer handle and the multi handle that runs it and keeps its control connection between
// transfers; closing them logs out and closes the connection.
struct FtpClient::Handle {
    CURL* curl = nullptr;
    CURLM* multi = nullptr;
    char error[CURL_ERROR_SIZE] = {};
    // The control connection's socket as the last operation left it.
    curl_socket_t control = CURL_SOCKET_BAD;

    Handle() {
        static const CURLcode started = curl_global_init(CURL_GLOBAL_DEFAULT);
        if (started == CURLE_OK) {
            curl = curl_easy_init();
            multi = curl_multi_init();
        }
        if (!curl || !multi) {
            release();
            throw FtpError(u"libcurl cannot start"_s, CURLE_FAILED_INIT);
        }
    }
    ~Handle() { release(); }
    void release() {
        curl_multi_cleanup(multi);
        curl_easy_cleanup(curl);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
};

// What one request gathers: the data into a file or into memory, the server's replies, and the
// position last reported to OnWork.
struct FtpClient::Transfer {
    explicit Transfer(FtpClient* owner, QFile* target = nullptr) : client(owner), file(target) {}

    FtpClient* client;
    QFile* file;
    QByteArray data;
    QByteArray replies;
    qint64 offset = 0;
    qint64 reported = -1;

    static size_t receiveData(char* bytes, size_t size, size_t count, void* context);
    static size_t receiveReply(char* bytes, size_t size, size_t count, void* context);
    static int progress(void* context, curl_off_t, curl_off_t received, curl_off_t, curl_off_t);
};

size_t FtpClient::Transfer::receiveData(char* bytes, size_t size, size_t count, void* context) {
    auto* transfer = static_cast<Transfer*>(context);
    const qint64 length = static_cast<qint64>(size * count);
    if (transfer->file)
        return transfer->file->write(bytes, length) == length ? size * count : 0;
    transfer->data.append(bytes, length);
    return size * count;
}

size_t FtpClient::Transfer::receiveReply(char* bytes, size_t size, size_t count, void* context) {
    static_cast<Transfer*>(context)->replies.append(bytes, static_cast<qint64>(size * count));
    return size * count;
}

// libcurl calls this from inside the transfer, on the caller's thread: the place for the progress
// events, and for stopping. Nothing may unwind through libcurl, so what a handler throws waits in
// the client until the operation returns.
int FtpClient::Transfer::progress(void* context, curl_off_t, curl_off_t received, curl_off_t,
                                  curl_off_t) {
    auto* transfer = static_cast<Transfer*>(context);
    FtpClient& client = *transfer->client;
    if (client.m_abort || client.m_eventFailure)
        return 1;
    const qint64 count = transfer->offset + received;
    if (client.OnWork && count != transfer->reported) {
        transfer->reported = count;
        try {
            client.OnWork(count);
        } catch (...) {
            client.m_eventFailure = std::current_exception();
        }
    }
    return client.m_abort || client.m_eventFailure ? 1 : 0;
}

namespace {

// Large reads keep the calls per megabyte few, as the command line's own buffer does.
constexpr long kReceiveBuffer = 256 * 1024;

// What a failure means to the user, in the program's language; libcurl's own text follows it as
// the detail, as the servers' texts follow a failed statement's context.
QString failureHeading(CURLcode result) {
    switch (result) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return u"Server FTP non trovato"_s;
    case CURLE_COULDNT_CONNECT:
        return u"Impossibile collegarsi al server FTP"_s;
    case CURLE_LOGIN_DENIED:
        return u"Accesso al server FTP rifiutato: utente o password errati"_s;
    case CURLE_REMOTE_ACCESS_DENIED:
        return u"Cartella o file non accessibile sul server FTP"_s;
    case CURLE_REMOTE_FILE_NOT_FOUND:
        return u"File non trovato sul server FTP"_s;
    case CURLE_OPERATION_TIMEDOUT:
        return u"Il server FTP non risponde"_s;
    case CURLE_WRITE_ERROR:
        return u"Impossibile scrivere il file ricevuto dal server FTP"_s;
    default:
        return u"Errore di comunicazione con il server FTP"_s;
    }
}

QByteArray encodedPath(const QString& path) {
    return QUrl::toPercentEncoding(path, "/");
}

} // namespace

FtpClient::FtpClient() = default;

FtpClient::~FtpClient() {
    sayGoodbye();
}

void FtpClient::requireIdle() const {
    if (m_busy)
        throw FtpError(u"Another FTP operation is in progress"_s, CURLE_RECURSIVE_API_CALL);
}

void FtpClient::requireConnected() const {
    requireIdle();
    if (!m_connected)
        throw FtpError(u"Not connected"_s, CURLE_COULDNT_CONNECT);
}

QByteArray FtpClient::folderUrl(const QString& folder) const {
    // A path from the root starts with an encoded "/", so that libcurl does not take it from the
    // login folder.
    if (folder.startsWith(u'/'))
        return m_base + "/%2F" + encodedPath(folder.mid(1)) + (folder.size() > 1 ? "/" : "");
    return m_base + '/' + encodedPath(folder) + (folder.isEmpty() ? "" : "/");
}

QByteArray FtpClient::fileUrl(const QString& name) const {
    return folderUrl(m_dir) + QUrl::toPercentEncoding(name);
}

QCoro::Task<void> FtpClient::ConnectAsync() {
    requireIdle();
    Disconnect();
    if (std::exchange(m_goodbyeHanded, false)) {
        // A call of nothing, behind the goodbyes on their thread; a stop leaves them to it.
        const std::function<void()> behindGoodbyes = [] {};
        const Waiting::Cancel leftToThem = [](bool) { return false; };
        m_busy = true;
        try {
            co_await m_goodbyes.call(behindGoodbyes, leftToThem);
        } catch (const StoppedError& stopped) {
            m_busy = false;
            throw FtpAborted(stopped.message(), CURLE_ABORTED_BY_CALLBACK);
        }
        m_busy = false;
    }
    m_handle = std::make_unique<Handle>();
    m_base = "ftp://" + QUrl::toPercentEncoding(Host) + ':' + QByteArray::number(Port);
    m_dir.clear();
    curl_easy_reset(m_handle->curl);
    curl_easy_setopt(m_handle->curl, CURLOPT_URL, QByteArray(m_base + '/').constData());
    curl_easy_setopt(m_handle->curl, CURLOPT_NOBODY, 1L);
    Transfer request(this);
    // Connected from here on for as long as libcurl keeps the connection (see run).
    m_connected = true;
    try {
        co_await perform(request, false);
    } catch (...) {
        m_connected = false;
        throw;
    }
}

void FtpClient::Disconnect() {
    requireIdle();
    sayGoodbye();
}

void FtpClient::sayGoodbye() noexcept {
    m_connected = false;
    m_dir.clear();
    if (!m_handle)
        return;
    // Closing the handle logs out and closes the control connection that it keeps. The goodbye
    // waits a second for the server's reply at most: a server that stopped answering must not
    // hold up the connect that waits for it for the whole stall limit. libcurl says goodbye with
    // the response limit of the transfer handle added last, so the short limit is added once.
    std::shared_ptr<Handle> closing(std::move(m_handle));
    curl_easy_setopt(closing->curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, 1L);
    try {
        m_goodbyes.hand([closing = std::move(closing)]() mutable {
            if (curl_multi_add_handle(closing->multi, closing->curl) == CURLM_OK)
                curl_multi_remove_handle(closing->multi, closing->curl);
            closing.reset();
        });
        m_goodbyeHanded = true;
    } catch (...) {
        // No thread for the goodbye: it was said here, as the handle went.
    }
}

void FtpClient::Drop() noexcept {
    if (m_busy)
        return;
    // The goodbye goes out on a connection already shut on this side: it fails at once instead of
    // waiting for a server that may not answer.
    if (m_handle && m_handle->control != CURL_SOCKET_BAD) {
#ifdef Q_OS_WIN
        ::shutdown(m_handle->control, SD_BOTH);
#else
        ::shutdown(m_handle->control, SHUT_RDWR);
#endif
    }
    m_handle.reset();
    m_connected = false;
    m_dir.clear();
}

bool FtpClient::Connected() const {
    return m_connected;
}

QCoro::Task<void> FtpClient::ChangeDirAsync(QString folder) {
    requireConnected();
    QString target = QString(folder).replace(u'\\', u'/');
    if (!target.startsWith(u'/') && !m_dir.isEmpty())
        target = m_dir + u'/' + target;
    target = target.isEmpty() ? target : QDir::cleanPath(target);
    curl_easy_reset(m_handle->curl);
    curl_easy_setopt(m_handle->curl, CURLOPT_URL, folderUrl(target).constData());
    curl_easy_setopt(m_handle->curl, CURLOPT_NOBODY, 1L);
    Transfer request(this);
    co_await perform(request, false);
    m_dir = target;
}

QCoro::Task<QStringList> FtpClient::ListNamesAsync() {
    requireConnected();
    curl_easy_reset(m_handle->curl);
    curl_easy_setopt(m_handle->curl, CURLOPT_URL, folderUrl(m_dir).constData());
    curl_easy_setopt(m_handle->curl, CURLOPT_DIRLISTONLY, 1L);
    Transfer request(this);
    co_await perform(request, true);
    QStringList names;
    for (const QByteArray& line : request.data.split('\n')) {
        const QByteArray name = line.endsWith('\r') ? line.chopped(1) : line;
        if (!name.isEmpty())
            names.append(QString::fromUtf8(name));
    }
    co_return names;
}

QCoro::Task<qint64> FtpClient::SizeAsync(QString name) {
    requireConnected();
    curl_easy_reset(m_handle->curl);
    curl_easy_setopt(m_handle->curl, CURLOPT_URL, fileUrl(name).constData());
    curl_easy_setopt(m_handle->curl, CURLOPT_NOBODY, 1L);
    Transfer request(this);
    bool missing = false;
    try {
        co_await perform(request, false);
    } catch (const FtpError& error) {
        if (error.code() != CURLE_REMOTE_FILE_NOT_FOUND)
            throw;
        missing = true;
    }
    curl_off_t size = -1;
    if (!missing)
        curl_easy_getinfo(m_handle->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &size);
    co_return size;
}

QCoro::Task<bool> FtpClient::CanResumeAsync() {
    requireConnected();
    curl_easy_reset(m_handle->curl);
    curl_easy_setopt(m_handle->curl, CURLOPT_URL, folderUrl(m_dir).constData());
    curl_easy_setopt(m_handle->curl, CURLOPT_NOBODY, 1L);
    curl_slist* commands = curl_slist_append(nullptr, "FEAT");
    curl_easy_setopt(m_handle->curl, CURLOPT_QUOTE, commands);
    Transfer request(this);
    try {
        co_await perform(request, false);
    } catch (...) {
        curl_slist_free_all(commands);
        throw;
    }
    curl_slist_free_all(commands);
    for (const QByteArray& line : request.replies.split('\n')) {
        if (line.trimmed().toUpper().startsWith("REST STREAM"))
            co_return true;
    }
    co_return false;
}

QCoro::Task<void> FtpClient::GetAsync(QString name, QString localPath, bool canOverwrite,
                                      bool resume) {
    requireConnected();
    QFile file(localPath);
    const bool exists = file.exists();
    if (exists && !canOverwrite && !resume)
        throw FtpError(u"The local file %1 exists already"_s.arg(localPath), CURLE_WRITE_ERROR);
    Transfer request(this, &file);
    request.offset = resume && exists ? file.size() : 0;
    // libcurl hands over whole buffers: a second buffer in between would only copy them again.
    const QIODevice::OpenMode mode =
        (request.offset > 0 ? QIODevice::Append : QIODevice::WriteOnly) | QIODevice::Unbuffered;
    if (!file.open(mode))
        throw FtpError(u"Cannot write %1: %2"_s.arg(localPath, file.errorString()),
                       CURLE_WRITE_ERROR);
    curl_easy_reset(m_handle->curl);
    curl_easy_setopt(m_handle->curl, CURLOPT_URL, fileUrl(name).constData());
    curl_easy_setopt(m_handle->curl, CURLOPT_RESUME_FROM_LARGE,
                     static_cast<curl_off_t>(request.offset));
    curl_easy_setopt(m_handle->curl, CURLOPT_BUFFERSIZE, kReceiveBuffer);
    co_await perform(request, true);
}

void FtpClient::Abort() {
    m_abort = true;
}

// Runs the prepared request to its end. libcurl's own blocking call may wait a whole second for a
// passive data connection that it has just begun to open, so the loop is ours and never waits
// longer than a moment without looking again. Every download meets such waits, so the moment is
// a millisecond: ten cost a 5 MB picture on loopback a fifth of its time. The window's events need
// a turn far less often: every few rounds the loop awaits one.
QCoro::Task<int> FtpClient::run() {
    constexpr int kLookAgainMs = 1;
    constexpr qint64 kEventsEveryMs = 10;
    CURL* const curl = m_handle->curl;
    CURLM* const multi = m_handle->multi;
    if (const CURLMcode added = curl_multi_add_handle(multi, curl); added != CURLM_OK) {
        m_connected = false;
        co_return CURLE_FAILED_INIT;
    }
    CURLcode result = CURLE_FAILED_INIT;
    // The loop never waits long on the network: on the user-interface thread the window works
    // between its rounds.
    Waiting::StepWait wait(m_waitObserver);
    QElapsedTimer sinceEvents;
    sinceEvents.start();
    for (bool done = false; !done;) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK)
            break;
        int queued = 0;
        while (const CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == curl) {
                result = message->data.result;
                done = true;
            }
        }
        if (done)
            break;
        if (curl_multi_poll(multi, nullptr, 0, kLookAgainMs, nullptr) != CURLM_OK)
            break;
        if (sinceEvents.elapsed() < kEventsEveryMs)
            continue;
        const bool stopped = co_await wait.step();
        sinceEvents.start();
        if (stopped) {
            // Stopped by the user: the control connection is left in no known state.
            m_stopped = wait.reason();
            m_connected = false;
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
    }
    // A failure may have cost the control connection; libcurl then has none left to reuse.
    curl_socket_t socket = CURL_SOCKET_BAD;
    if (curl_easy_getinfo(curl, CURLINFO_ACTIVESOCKET, &socket) != CURLE_OK ||
        socket == CURL_SOCKET_BAD) {
        m_connected = false;
        socket = CURL_SOCKET_BAD;
    }
    m_handle->control = socket;
    curl_multi_remove_handle(multi, curl);
    co_return result;
}

QCoro::Task<void> FtpClient::perform(Transfer& request, bool transfer) {
    CURL* const curl = m_handle->curl;
    m_handle->error[0] = '\0';
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, m_handle->error);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_IPRESOLVE, static_cast<long>(CURL_IPRESOLVE_V4));
    curl_easy_setopt(curl, CURLOPT_FTP_USE_EPSV, 0L);
    curl_easy_setopt(curl, CURLOPT_FTP_SKIP_PASV_IP, 1L);
    curl_easy_setopt(curl, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_SINGLECWD));
    curl_easy_setopt(curl, CURLOPT_TRANSFERTEXT, 0L);
    curl_easy_setopt(curl, CURLOPT_USERNAME, Username.toUtf8().constData());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, Password.toUtf8().constData());
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(ConnectTimeoutMs));
    curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(StallSeconds));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(StallSeconds));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Transfer::receiveData);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &request);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, Transfer::receiveReply);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &request);
    if (transfer) {
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, Transfer::progress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &request);
    }

    m_busy = true;
    m_abort = false;
    m_stopped.reset();
    m_eventFailure = nullptr;
    const int ran = co_await run();
    const auto result = static_cast<CURLcode>(ran);
    m_busy = false;
    if (request.file)
        request.file->close();

    std::exception_ptr failure = std::exchange(m_eventFailure, nullptr);
    if (transfer && OnWorkEnd) {
        try {
            OnWorkEnd();
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
    if (result == CURLE_OK)
        co_return;
    QString message = QString::fromUtf8(curl_easy_strerror(result));
    if (m_handle->error[0] != '\0')
        message += u": "_s + QString::fromUtf8(m_handle->error);
    if (m_stopped)
        throw FtpAborted(StoppedError(*m_stopped, true).message(), result);
    if (result == CURLE_ABORTED_BY_CALLBACK)
        throw FtpAborted(message, result);
    const QString heading =
        failureHeading(result) + u" ("_s + Host + u':' + QString::number(Port) + u')';
    throw FtpError(heading + u"\r==========\r"_s + message, result, heading);
}
