#pragma once

#include "shop/ProgramUpdate.h"

#include <QPointer>

class TFAttendere_Stop;

// The update download's progress in the program's progress window, TFAttendere_Stop: the bar
// counts bytes, LabelPos the position text, LabelTempo the estimated time, and the stop button
// sets StopRequested.
class UpdateProgressWindow : public UpdateProgress {
public:
    void Start(const QString& operation, qint64 maximum, const QString& caption) override;
    void SetOperation(const QString& text) override;
    void SetPosition(qint64 bytes) override;
    void SetTimeText(const QString& text) override;
    void SetPositionText(const QString& text) override;
    bool StopRequested() const override;
    void Close() override;

private:
    QPointer<TFAttendere_Stop> m_window;
};
