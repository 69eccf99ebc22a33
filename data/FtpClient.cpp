#include "data/FtpClient.h"

#include "data/Waiting.h"

#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>

#include <curl/curl.h>

#include <coroutine>
#include <map>
#include <stdexcept>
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

namespace {

// How long libcurl may go without a round, so that it sees the limits it sets no timer for.
constexpr int kLimitsLookMs = 1000;

// Runs one request of a multi handle on the event loop of the user-interface thread: libcurl names
// the sockets it waits for and when it next needs to look at the clock; a notifier per socket and
// a single-shot timer tell it when that has come, through curl_multi_socket_action. The loop
// waits for nothing else: a transfer costs no turn of its own.
//
// Debian 12's libcurl (7.88) tells less than that. It may name no socket at all around a passive
// data connection: once the server's passive reply has come, before the connection is begun, and
// while it connects; it would look again only at its next time limit (a second, or the whole
// connect limit). So a round that leaves libcurl watching nothing is followed at once by one that
// runs every transfer of the multi handle (curl_multi_socket_all, which also asks each for its
// sockets again); and the driver opens libcurl's sockets itself, so that a socket libcurl leaves
// unwatched gets a notifier of the driver's own that runs such a round once its connect has
// ended: the data connection is taken up the moment the server accepts it. And it sets no timer
// for the limit of a server's reply, which it looks at only when it runs, as its own blocking
// loop does at least every second: a round for every transfer follows a second without one.
class MultiDriver {
public:
    MultiDriver(CURLM* multi, CURL* curl, Waiting::SignalledWait& wait)
        : m_multi(multi), m_curl(curl), m_wait(wait) {
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, wait.context(), [this] { act(Round::Timer); });
        m_everyTransfer.setSingleShot(true);
        QObject::connect(&m_everyTransfer, &QTimer::timeout, wait.context(),
                         [this] { act(Round::EveryTransfer); });
        curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, &MultiDriver::onSocket);
        curl_multi_setopt(m_multi, CURLMOPT_SOCKETDATA, this);
        curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, &MultiDriver::onTimer);
        curl_multi_setopt(m_multi, CURLMOPT_TIMERDATA, this);
        curl_easy_setopt(m_curl, CURLOPT_OPENSOCKETFUNCTION, &MultiDriver::onOpen);
        curl_easy_setopt(m_curl, CURLOPT_OPENSOCKETDATA, this);
        if (curl_multi_add_handle(m_multi, m_curl) == CURLM_OK)
            m_added = true;
        else
            m_result = CURLE_FAILED_INIT;
    }
    // Takes the request off the multi handle, which keeps the control connection, and lets go of
    // the multi handle: its later calls (the goodbye) tell nobody.
    ~MultiDriver() {
        if (m_added)
            curl_multi_remove_handle(m_multi, m_curl);
        curl_easy_setopt(m_curl, CURLOPT_OPENSOCKETFUNCTION, nullptr);
        curl_easy_setopt(m_curl, CURLOPT_OPENSOCKETDATA, nullptr);
        curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, nullptr);
        curl_multi_setopt(m_multi, CURLMOPT_SOCKETDATA, nullptr);
        curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, nullptr);
        curl_multi_setopt(m_multi, CURLMOPT_TIMERDATA, nullptr);
    }
    MultiDriver(const MultiDriver&) = delete;
    MultiDriver& operator=(const MultiDriver&) = delete;

    // Whether the request went onto the multi handle.
    bool added() const noexcept { return m_added; }
    // libcurl's result for the request, once it is over.
    const std::optional<CURLcode>& result() const noexcept { return m_result; }
    // Whether libcurl runs now, further up the stack: a progress handler that turned the event
    // loop may resume the operation from inside it, where libcurl must not be called.
    bool acting() const noexcept { return m_acting; }

    // Suspends the operation until libcurl has returned.
    struct ActingEnds {
        MultiDriver& driver;
        bool await_ready() const noexcept { return !driver.m_acting; }
        void await_suspend(std::coroutine_handle<> waiter) const noexcept {
            driver.m_parked = waiter;
        }
        void await_resume() const noexcept {}
    };
    ActingEnds actingEnds() noexcept { return {*this}; }

private:
    static int onSocket(CURL*, curl_socket_t socket, int what, void* driver, void*) {
        static_cast<MultiDriver*>(driver)->watch(socket, what);
        return 0;
    }
    static int onTimer(CURLM*, long timeoutMs, void* driver) {
        auto& self = *static_cast<MultiDriver*>(driver);
        if (timeoutMs < 0)
            self.m_timer.stop();
        else
            self.m_timer.start(std::chrono::milliseconds(timeoutMs));
        return 0;
    }

    static curl_socket_t onOpen(void* driver, curlsocktype, curl_sockaddr* address) {
        const curl_socket_t socket =
            ::socket(address->family, address->socktype, address->protocol);
        if (socket != CURL_SOCKET_BAD)
            static_cast<MultiDriver*>(driver)->m_connecting.try_emplace(socket);
        return socket;
    }

    struct Watch {
        std::unique_ptr<QSocketNotifier> read;
        std::unique_ptr<QSocketNotifier> write;
    };

    // Lets go of a notifier, which may be the one whose event runs libcurl now.
    static void release(std::unique_ptr<QSocketNotifier>& notifier) {
        if (!notifier)
            return;
        notifier->setEnabled(false);
        notifier.release()->deleteLater();
    }

    // A socket opened and not watched by libcurl gets a notifier for the end of its connect.
    void watchConnects() {
        for (auto& [socket, notifier] : m_connecting) {
            if (notifier)
                continue;
            notifier = std::make_unique<QSocketNotifier>(static_cast<qintptr>(socket),
                                                         QSocketNotifier::Write);
            QObject::connect(notifier.get(), &QSocketNotifier::activated, m_wait.context(),
                             [this, connected = socket] {
                                 const auto found = m_connecting.find(connected);
                                 if (found == m_connecting.end())
                                     return;
                                 release(found->second);
                                 m_connecting.erase(found);
                                 act(Round::EveryTransfer);
                             });
        }
    }

    void watch(curl_socket_t socket, int what) {
        // libcurl watches it itself from now on.
        if (const auto connecting = m_connecting.find(socket); connecting != m_connecting.end()) {
            release(connecting->second);
            m_connecting.erase(connecting);
        }
        if (what == CURL_POLL_REMOVE) {
            const auto found = m_watched.find(socket);
            if (found == m_watched.end())
                return;
            release(found->second.read);
            release(found->second.write);
            m_watched.erase(found);
            return;
        }
        Watch& watched = m_watched[socket];
        notify(watched.read, socket, QSocketNotifier::Read, CURL_CSELECT_IN,
               (what & CURL_POLL_IN) != 0);
        notify(watched.write, socket, QSocketNotifier::Write, CURL_CSELECT_OUT,
               (what & CURL_POLL_OUT) != 0);
    }

    void notify(std::unique_ptr<QSocketNotifier>& notifier, curl_socket_t socket,
                QSocketNotifier::Type type, int event, bool wanted) {
        if (!notifier && wanted) {
            notifier = std::make_unique<QSocketNotifier>(static_cast<qintptr>(socket), type);
            QObject::connect(notifier.get(), &QSocketNotifier::activated, m_wait.context(),
                             [this, socket, event] { act(Round::Socket, socket, event); });
        } else if (notifier) {
            notifier->setEnabled(wanted);
        }
    }

    // What a round of libcurl is for: a socket's events, its timer, or every transfer.
    enum class Round { Socket, Timer, EveryTransfer };

    // Runs a round of libcurl; `socket` and `events` are a socket round's.
    void act(Round round, curl_socket_t socket = CURL_SOCKET_TIMEOUT, int events = 0) {
        // Inside libcurl already (a progress handler turned the event loop): a socket's event
        // comes again once it has returned, as a notifier tells for as long as the socket is
        // ready; a timer's round, or one for every transfer, is given again then.
        if (m_acting) {
            if (round == Round::Timer)
                m_timerAgain = true;
            else if (round == Round::EveryTransfer)
                m_everyTransferAgain = true;
            return;
        }
        if (m_result)
            return;
        m_acting = true;
        int running = 0;
        CURLMcode acted = CURLM_OK;
        if (round == Round::EveryTransfer) {
            CURL_IGNORE_DEPRECATION(acted = curl_multi_socket_all(m_multi, &running);)
        } else {
            acted = curl_multi_socket_action(m_multi, socket, events, &running);
        }
        m_acting = false;
        if (acted != CURLM_OK)
            m_result = CURLE_FAILED_INIT;
        int queued = 0;
        while (const CURLMsg* message = curl_multi_info_read(m_multi, &queued)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == m_curl)
                m_result = message->data.result;
        }
        if (std::exchange(m_timerAgain, false) && !m_result)
            m_timer.start(0);
        if (m_result) {
            // Nothing more is told of sockets that libcurl may have closed.
            for (auto& [watched, watch] : m_watched) {
                release(watch.read);
                release(watch.write);
            }
            for (auto& [connecting, notifier] : m_connecting)
                release(notifier);
            m_everyTransfer.stop();
            m_wait.tell();
        } else {
            watchConnects();
            // Watching nothing after a round of its own, libcurl has a step left that it tells
            // nobody of.
            const bool stalled =
                round != Round::EveryTransfer && m_watched.empty() && m_connecting.empty();
            const bool again = std::exchange(m_everyTransferAgain, false);
            m_everyTransfer.start(stalled || again ? 0 : kLimitsLookMs);
        }
        if (const std::coroutine_handle<> parked = std::exchange(m_parked, nullptr)) {
            // Resumed from the event loop, not from inside the notifier that runs this.
            QMetaObject::invokeMethod(
                m_wait.context(), [parked] { parked.resume(); }, Qt::QueuedConnection);
        }
    }

    CURLM* m_multi;
    CURL* m_curl;
    Waiting::SignalledWait& m_wait;
    bool m_added = false;
    std::map<curl_socket_t, Watch> m_watched;
    // The sockets opened for the request that libcurl has not asked to watch.
    std::map<curl_socket_t, std::unique_ptr<QSocketNotifier>> m_connecting;
    QTimer m_timer;
    // A round for every transfer, from the event loop.
    QTimer m_everyTransfer;
    bool m_acting = false;
    bool m_timerAgain = false;
    bool m_everyTransferAgain = false;
    std::coroutine_handle<> m_parked;
    std::optional<CURLcode> m_result;
};

} // namespace

// Runs the prepared request to its end on the event loop (MultiDriver): the window works
// meanwhile, and the wait's stop is told as it happens.
QCoro::Task<int> FtpClient::run() {
    CURL* const curl = m_handle->curl;
    Waiting::SignalledWait wait(m_waitObserver);
    CURLcode result = CURLE_FAILED_INIT;
    {
        MultiDriver driver(m_handle->multi, curl, wait);
        if (!driver.added())
            m_connected = false;
        while (!driver.result()) {
            const std::optional<StoppedError::Reason> stopped = co_await wait.next();
            // Nothing of libcurl is touched until it has returned.
            while (driver.acting())
                co_await driver.actingEnds();
            if (stopped) {
                // Stopped by the user: the control connection is left in no known state.
                m_stopped = stopped;
                m_connected = false;
                result = CURLE_ABORTED_BY_CALLBACK;
                break;
            }
        }
        if (driver.result())
            result = *driver.result();
        // A failure may have cost the control connection; libcurl then has none left to reuse.
        curl_socket_t socket = CURL_SOCKET_BAD;
        if (curl_easy_getinfo(curl, CURLINFO_ACTIVESOCKET, &socket) != CURLE_OK ||
            socket == CURL_SOCKET_BAD) {
            m_connected = false;
            socket = CURL_SOCKET_BAD;
        }
        m_handle->control = socket;
    }
    co_return result;
}

QCoro::Task<void> FtpClient::perform(Transfer& request, bool transfer) {
    if (!Waiting::OnUserInterfaceThread())
        throw std::logic_error("FtpClient runs its operations on the user-interface thread alone");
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
