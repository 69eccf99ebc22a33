#pragma once

#include <QString>

#include <firebird/Interface.h>

#include <stdexcept>

// What the bare fbclient yardsticks share: the status of a call, its failure, the attachment.
namespace bare {

// The formatted status of a failed call, as an exception of the benchmark.
[[noreturn]] inline void fail(Firebird::IMaster* master, const Firebird::FbException& e) {
    char text[2048];
    master->getUtilInterface()->formatStatus(text, sizeof text, e.getStatus());
    throw std::runtime_error(text);
}

class Status : public Firebird::ThrowStatusWrapper {
public:
    explicit Status(Firebird::IMaster* master) : ThrowStatusWrapper(master->getStatus()) {}
    ~Status() { dispose(); }
    Status(const Status&) = delete;
    Status& operator=(const Status&) = delete;
};

// Attaches to `database` with dialect 3, the character set and, when given, the role; throws
// std::runtime_error with the server's text.
inline Firebird::IAttachment* attach(Firebird::IMaster* master, const QString& database,
                                     const QString& user, const QString& password,
                                     const QString& role, const QString& charSet) {
    Status status(master);
    Firebird::IXpbBuilder* dpb = nullptr;
    Firebird::IProvider* provider = nullptr;
    Firebird::IAttachment* attachment = nullptr;
    try {
        dpb = master->getUtilInterface()->getXpbBuilder(&status, Firebird::IXpbBuilder::DPB,
                                                        nullptr, 0);
        dpb->insertString(&status, isc_dpb_user_name, user.toUtf8().constData());
        dpb->insertString(&status, isc_dpb_password, password.toUtf8().constData());
        if (!role.isEmpty())
            dpb->insertString(&status, isc_dpb_sql_role_name, role.toUtf8().constData());
        dpb->insertString(&status, isc_dpb_lc_ctype, charSet.toUtf8().constData());
        dpb->insertInt(&status, isc_dpb_sql_dialect, 3);
        provider = master->getDispatcher();
        attachment =
            provider->attachDatabase(&status, database.toLocal8Bit().constData(),
                                     dpb->getBufferLength(&status), dpb->getBuffer(&status));
    } catch (const Firebird::FbException& e) {
        if (dpb)
            dpb->dispose();
        if (provider)
            provider->release();
        fail(master, e);
    }
    dpb->dispose();
    provider->release();
    return attachment;
}

} // namespace bare
