#pragma once

#include <QString>

#include <exception>

// The kinds of failure the program tells apart when it shows an error to the user. They mirror
// the layers an error comes from: the central connection itself (IscError), a statement on the
// central connection (DataSetIscError), anything of the depot connection or of an in-memory data
// set (DatabaseError) and a picture that cannot be decoded (InvalidGraphic).

// Base of every error the program raises on purpose: a message the user may read.
class AppError : public std::exception {
public:
    explicit AppError(QString message);
    const QString& message() const noexcept { return m_message; }
    const char* what() const noexcept override;

private:
    QString m_message;
    QByteArray m_what;
};

// A database error. `code` is the server's first status code, 0 when the error did not come from
// the server (a field or data-set error). `connectionLost` says that the connection itself is gone
// (network failure, server or database shut down): its attachment is of no more use.
class DatabaseError : public AppError {
public:
    explicit DatabaseError(QString message, int code = 0, bool connectionLost = false);
    int code() const noexcept { return m_code; }
    bool connectionLost() const noexcept { return m_connectionLost; }

private:
    int m_code;
    bool m_connectionLost;
};

// A statement of the central database failed on the server. `charSet` is the character set of the
// connection it ran on, empty when not known.
class DataSetIscError : public DatabaseError {
public:
    explicit DataSetIscError(QString message, int code = 0, bool connectionLost = false,
                             QString charSet = {});
    const QString& charSet() const noexcept { return m_charSet; }

private:
    QString m_charSet;
};

// The central database connection itself failed (connect, disconnect, transaction start).
class IscError : public AppError {
public:
    IscError(QString message, int code);
    int code() const noexcept { return m_code; }

private:
    int m_code;
};

// A picture that cannot be read.
class InvalidGraphic : public AppError {
public:
    using AppError::AppError;
};

// Ends the current user action without any message: whoever raised it has already told the user.
class SilentAbort : public std::exception {
public:
    const char* what() const noexcept override { return "operation aborted"; }
};

// Ends the action the user stopped, once told so: what the action would say of a step that
// failed does not follow, since nothing failed.
class StoppedByUser : public SilentAbort {};
