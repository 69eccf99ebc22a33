/*
 * Shows an update download's progress in the stoppable wait window. Start opens that window and
 * keeps a guarded pointer to it, and every later call writes to it only while it still exists.
 */
#include "forms/UpdateProgressWindow.h"

#include "forms/ProgressWindow.h"

#include <QLabel>

#include <algorithm>
#include <limits>

void UpdateProgressWindow::Start(const QString& operation, qint64 maximum, const QString& caption) {
    // The window's own start takes an int, so a larger maximum is capped for it; the bar's maximum
    // is set again with the full count.
    TFAttendere_Stop::Start(
        operation, static_cast<int>(std::min<qint64>(maximum, std::numeric_limits<int>::max())),
        caption);
    m_window = FAttendere_Stop;
    // The bar counts in floating point: an installer beyond 2 GB keeps its true size.
    m_window->ProgressBar->setMaxValue(static_cast<double>(maximum));
}

void UpdateProgressWindow::SetOperation(const QString& text) {
    if (m_window)
        m_window->LabelOperazione->setText(text);
}

void UpdateProgressWindow::SetPosition(qint64 bytes) {
    if (m_window)
        m_window->ProgressBar->setPosition(static_cast<double>(bytes));
}

void UpdateProgressWindow::SetTimeText(const QString& text) {
    if (m_window)
        m_window->LabelTempo->setText(text);
}

void UpdateProgressWindow::SetPositionText(const QString& text) {
    if (m_window)
        m_window->LabelPos->setText(text);
}

bool UpdateProgressWindow::StopRequested() const {
    return m_window && m_window->StopRequested;
}

void UpdateProgressWindow::Close() {
    if (m_window)
        m_window->close();
}
