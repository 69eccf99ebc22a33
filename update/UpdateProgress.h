#pragma once

#include <QString>

// The progress window of an update download as the update check drives it. The program
// implements it with its progress window (forms/); the update check sees no widget.
class UpdateProgress {
public:
    virtual ~UpdateProgress() = default;

    // Opens the window with `operation` under the bar, at position 0 of `maximum` bytes.
    virtual void Start(const QString& operation, qint64 maximum, const QString& caption) = 0;
    virtual void SetOperation(const QString& text) = 0;
    virtual void SetPosition(qint64 bytes) = 0;
    virtual void SetTimeText(const QString& text) = 0;
    virtual void SetPositionText(const QString& text) = 0;
    // Whether the user has confirmed a stop.
    virtual bool StopRequested() const = 0;
    // Closes the window; nothing happens when it is not open.
    virtual void Close() = 0;
};
