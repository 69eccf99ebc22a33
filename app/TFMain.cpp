#include "app/TFMain.h"

#include "data/DbErrors.h"
#include "data/Notices.h"
#include "data/ServerSettings.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>

using namespace Qt::StringLiterals;

TFMain::TFMain(QWidget* parent) : QMainWindow(parent) {
    setObjectName(u"FMain"_s);
    setWindowTitle(u"Travilo QUELLAN SHOP"_s);
    resize(794, 585);
    m_status = new QLabel(this);
    m_status->setObjectName(u"LabelStato"_s);
    m_status->setAlignment(Qt::AlignCenter);
    setCentralWidget(m_status);
}

void TFMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    FormShow();
}

void TFMain::FormShow() {
    const QFileInfo exe(QCoreApplication::applicationFilePath());
    m_settingsIni =
        std::make_unique<TIni>(exe.absolutePath() + u'/' + exe.completeBaseName() + u".Ini"_s);
    const ServerSettings servers = ServerSettings::read(*m_settingsIni);
    DbTravilo.setParams(servers.centralParams());
    DbDep.setParams(servers.depotParams());

    try {
        DataSet brands;
        DbDep.open(u"SELECT DISTINCT Marca FROM Articoli ORDER BY 1"_s, brands);
        for (brands.first(); !brands.eof(); brands.next()) {
            const QString brand = brands.asString(u"Marca"_s).trimmed().toUpper();
            if (!m_brandList.contains(brand))
                m_brandList.append(brand);
        }
        m_brandList.sort();
        m_status->setText(u"%1 marche in archivio"_s.arg(m_brandList.size()));
    } catch (const AppError& e) {
        ShowError(e.message());
    }
}
