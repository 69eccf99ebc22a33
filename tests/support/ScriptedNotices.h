#pragma once

#include "forms/NoticeDisplay.h"
#include "support/RecordedNotices.h"

// Stands in for the program's message dialog while it is alive: the windows' notices, and the
// session's that the main window forwards, are recorded as RecordedNotices records them.
class ScriptedNotices : public RecordedNotices {
public:
    ScriptedNotices() : m_previous(setNoticeSink(this)) {}
    ~ScriptedNotices() override { setNoticeSink(m_previous); }
    ScriptedNotices(const ScriptedNotices&) = delete;
    ScriptedNotices& operator=(const ScriptedNotices&) = delete;

private:
    NoticeSink* m_previous;
};
