#include "data/ServerProbe.h"

#include "data/FtpClient.h"
#include "data/Waiting.h"

#include <curl/curl.h>
#include <firebird/Interface.h>

using Outcome = ProbeResult::Outcome;

ProbeResult ProbeDatabase(const fb::ConnectionParams& params) {
    fb::Attachment attachment;
    try {
        attachment.attach(params);
        attachment.detach();
        return {};
    } catch (const StoppedError& stopped) {
        // A wait the watchdog ended heard nothing from the server: that is no answer.
        return {stopped.reason() == StoppedError::Reason::Silence ? Outcome::NoAnswer
                                                                  : Outcome::Stopped,
                stopped.message()};
    } catch (const DatabaseError& error) {
        if (error.connectionLost())
            return {Outcome::NoAnswer, error.message()};
        switch (error.code()) {
        case isc_network_error:
        case isc_connect_reject:
            return {Outcome::NoAnswer, error.message()};
        case isc_io_error:
        case isc_bad_db_format:
        case isc_conf_access_denied:
            return {Outcome::PathRefused, error.message()};
        default:
            return {Outcome::Refused, error.message()};
        }
    }
}

ProbeResult ProbeFtp(const QString& host, int port, const QString& user, const QString& password) {
    FtpClient ftp;
    ftp.Host = host;
    ftp.Port = port;
    ftp.Username = user;
    ftp.Password = password;
    try {
        ftp.Connect();
        ftp.Disconnect();
        return {};
    } catch (const FtpAborted& stopped) {
        return {Outcome::Stopped, stopped.message()};
    } catch (const FtpError& error) {
        return {error.code() == CURLE_LOGIN_DENIED ? Outcome::Refused : Outcome::NoAnswer,
                error.message()};
    }
}
