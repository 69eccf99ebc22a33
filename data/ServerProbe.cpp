/*
 * Checks whether a database or FTP server answers by connecting and then closing at once, and
 * sorts each failure into a ProbeResult outcome carrying the error's message. A successful connect
 * returns a default ProbeResult. Only StoppedError, DatabaseError, and FtpError with its subclass
 * become outcomes; other exceptions reach the caller.
 */
#include "data/ServerProbe.h"

#include "data/FtpClient.h"
#include "data/Waiting.h"

#include <curl/curl.h>
#include <firebird/Interface.h>

using Outcome = ProbeResult::Outcome;

QCoro::Task<ProbeResult> ProbeDatabase(fb::ConnectionParams params, Waiting::Observer* waits) {
    fb::Attachment attachment;
    attachment.setWaitObserver(waits);
    try {
        co_await attachment.attachAsync(params);
        attachment.detach();
        co_return ProbeResult{};
    } catch (const StoppedError& stopped) {
        // A wait the watchdog ended heard nothing from the server: that is no answer.
        co_return ProbeResult{stopped.reason() == StoppedError::Reason::Silence ? Outcome::NoAnswer
                                                                                : Outcome::Stopped,
                              stopped.message()};
    } catch (const DatabaseError& error) {
        // A lost connection counts as no answer before its code is looked at.
        if (error.connectionLost())
            co_return ProbeResult{Outcome::NoAnswer, error.message()};
        switch (error.code()) {
        case isc_network_error:
        case isc_connect_reject:
            co_return ProbeResult{Outcome::NoAnswer, error.message()};
        // Failures reaching the database file itself mark the path as refused, unlike a server
        // that could not be reached.
        case isc_io_error:
        case isc_bad_db_format:
        case isc_conf_access_denied:
            co_return ProbeResult{Outcome::PathRefused, error.message()};
        default:
            co_return ProbeResult{Outcome::Refused, error.message()};
        }
    }
}

QCoro::Task<ProbeResult> ProbeFtp(QString host, int port, QString user, QString password,
                                  Waiting::Observer* waits) {
    FtpClient ftp;
    ftp.setWaitObserver(waits);
    ftp.Host = host;
    ftp.Port = port;
    ftp.Username = user;
    ftp.Password = password;
    try {
        co_await ftp.ConnectAsync();
        // Disconnect hands the goodbye to another thread and returns at once, so the probe does
        // not wait for the server's reply.
        ftp.Disconnect();
        co_return ProbeResult{};
    } catch (const FtpAborted& stopped) {
        co_return ProbeResult{Outcome::Stopped, stopped.message()};
    } catch (const FtpError& error) {
        // Only a login denial counts as a refusal; any other libcurl failure, timeouts included,
        // counts as no answer.
        co_return ProbeResult{error.code() == CURLE_LOGIN_DENIED ? Outcome::Refused
                                                                 : Outcome::NoAnswer,
                              error.message()};
    }
}
