#pragma once

#include "data/CentralDatabase.h"
#include "data/DepotDatabase.h"
#include "data/TIni.h"

#include <QMainWindow>
#include <QStringList>

#include <memory>

class QLabel;

// The program's one main window: it owns the connections for the whole run.
class TFMain : public QMainWindow {
    Q_OBJECT

public:
    explicit TFMain(QWidget* parent = nullptr);

    CentralDatabase DbTravilo;
    DepotDatabase DbDep;

    const QStringList& brandList() const noexcept { return m_brandList; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();

    std::unique_ptr<TIni> m_settingsIni;
    QStringList m_brandList;
    QLabel* m_status = nullptr;
    bool m_shown = false;
};
