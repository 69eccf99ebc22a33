/*
 * Polls every 20 ms and calls the action the first time FAttendere exists with BtnInterrompi
 * visible; offered then stays true, so later polls do nothing.
 */
#pragma once

#include "forms/WaitWindow.h"

#include <QObject>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <utility>

// Does `act` once the wait window offers its stop button.
class WhenStopOffered {
public:
    explicit WhenStopOffered(std::function<void()> act) : m_act(std::move(act)) {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (offered || !FAttendere || !FAttendere->BtnInterrompi->isVisible())
                return;
            offered = true;
            m_act();
        });
        m_timer.start(20);
    }
    bool offered = false;

private:
    std::function<void()> m_act;
    QTimer m_timer;
};
