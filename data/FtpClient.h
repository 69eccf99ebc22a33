#pragma once

#include "data/DbErrors.h"
#include "data/Waiting.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

// A failed FTP operation: the message says in Italian what failed and where, then libcurl's own
// text with the detail it gave, in English like the servers' own texts; `code` is libcurl's
// result code. `heading` is the Italian part alone, empty for a failure that has none.
class FtpError : public AppError {
public:
    FtpError(QString message, int code, QString heading = {});
    int code() const noexcept { return m_code; }
    const QString& heading() const noexcept { return m_heading; }

private:
    int m_code;
    QString m_heading;
};

// A transfer ended by Abort.
class FtpAborted : public FtpError {
public:
    using FtpError::FtpError;
};

// The program's FTP client: one control connection, opened and logged in by ConnectAsync and kept
// open between the operations until Disconnect, so that a second picture costs no new login.
//
// Fixed settings: passive mode with the data connection made to the host of the control
// connection (not to the address in the server's passive reply), IPv4, binary transfers, no proxy.
// A folder written with "\" travels with "/". Connecting gives up after ConnectTimeoutMs, and a
// command or a transfer fails when no byte moves for StallSeconds.
//
// Everything runs on the user-interface thread but the goodbye of a connection that is closed (see
// Disconnect); an operation started on another thread fails with std::logic_error. The operations
// are coroutines that complete when they are over; the window keeps working meanwhile, without a
// loop of their own: the event loop tells libcurl when its sockets are ready and when its time
// limits fall due, and the wait can be stopped (see Waiting): a stopped operation fails with
// FtpAborted, in Italian. During a transfer (a listing or a get) the progress events OnWork (bytes
// so far) and OnWorkEnd (the transfer is over, also when it failed) are called on that same thread
// from inside the operation, so a handler can call Abort or throw: whatever it throws ends the
// transfer and leaves the operation in its place. One operation at a time: one started while
// another runs, or from a progress event, fails.
class FtpClient {
public:
    FtpClient();
    // Closes an open connection as Disconnect does.
    ~FtpClient();
    FtpClient(const FtpClient&) = delete;
    FtpClient& operator=(const FtpClient&) = delete;

    // Where and as whom ConnectAsync logs in; a change applies from the next ConnectAsync.
    QString Host;
    int Port = 21;
    QString Username;
    QString Password;
    int ConnectTimeoutMs = 15000;
    int StallSeconds = 60;

    std::function<void(qint64 workCount)> OnWork;
    std::function<void()> OnWorkEnd;

    // Who is told of the operations' waits that last (Waiting::Observer); none by default.
    void setWaitObserver(Waiting::Observer* observer) noexcept { m_waitObserver = observer; }
    Waiting::Observer* waitObserver() const noexcept { return m_waitObserver; }

    // Opens the control connection and logs in; an open connection is closed first, and the
    // goodbye of the last one closed is awaited before the login, so that the server sees that
    // session end before the next begins. The current folder becomes the folder the server starts
    // the user in.
    QCoro::Task<void> ConnectAsync();
    // Logs out and closes the connection without waiting: the goodbye goes on a thread of its
    // own, which waits a second at most for the server's answer. Nothing happens when the
    // connection is closed already. Fails only while an operation runs.
    void Disconnect();
    // Closes the connection without waiting for the server's goodbye at all: for a program that
    // closes while its servers may not answer. Nothing happens while an operation runs.
    void Drop() noexcept;
    // Whether the control connection is open as far as the client knows: after a successful
    // ConnectAsync, until Disconnect or a failure that cost the connection.
    bool Connected() const;

    // Makes `folder` the current one: from the server's root when it starts with a separator,
    // otherwise from the current folder. Fails, keeping the current folder, when the server
    // refuses it.
    QCoro::Task<void> ChangeDirAsync(QString folder);
    // The current folder, with "/" separators; empty for the folder the login started in.
    QString CurrentDir() const { return m_dir; }
    // The names of the current folder's entries, without details, in the order the server gives.
    QCoro::Task<QStringList> ListNamesAsync();
    // The size of the file `name` of the current folder; -1 when the server reports none, as for
    // a missing file.
    QCoro::Task<qint64> SizeAsync(QString name);
    // Whether the server takes up a transfer at a given position (it announces REST STREAM).
    QCoro::Task<bool> CanResumeAsync();
    // Fetches `name` of the current folder into the local file `localPath`. An existing local
    // file is refused unless `canOverwrite` or `resume`; with `resume` the transfer goes on from
    // the local file's size. Work counts include what the local file held already. The local
    // file is made before the transfer begins: after a failure it holds what came, maybe nothing.
    QCoro::Task<void> GetAsync(QString name, QString localPath, bool canOverwrite, bool resume);
    // Ends the running transfer: it fails with FtpAborted. Meant for a progress event.
    void Abort();

private:
    struct Handle;
    struct Transfer;

    void requireIdle() const;
    // Hands the open connection, if any, to the goodbyes' thread to be closed there.
    void sayGoodbye() noexcept;
    void requireConnected() const;
    QByteArray folderUrl(const QString& folder) const;
    QByteArray fileUrl(const QString& name) const;
    // Runs the request prepared on the handle; a transfer gets the progress events.
    QCoro::Task<void> perform(Transfer& request, bool transfer);
    // Runs the request on the multi handle; libcurl's result code.
    QCoro::Task<int> run();

    std::unique_ptr<Handle> m_handle;
    QByteArray m_base; // scheme, host and port of the open connection
    QString m_dir;
    bool m_connected = false;
    bool m_busy = false;
    bool m_abort = false;
    // Why the wait of the running operation was stopped, if it was.
    std::optional<StoppedError::Reason> m_stopped;
    std::exception_ptr m_eventFailure;
    Waiting::Observer* m_waitObserver = nullptr;
    // Closes the connections let go, one after the other.
    Waiting::CallThread m_goodbyes;
    // A goodbye was handed since the last connect awaited them.
    bool m_goodbyeHanded = false;
};
