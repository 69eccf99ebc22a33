#include "app/TFMain.h"
#include "data/ErrorTranslation.h"
#include "data/FunZub.h"
#include "data/Global.h"
#include "data/Notices.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

using namespace Qt::StringLiterals;

void TFMain::TimerStartTimer() {
    TimerStart->stop();
    if (EditIDCliente->text().trimmed().isEmpty() || EditPassword->text().trimmed().isEmpty()) {
        EditIDCliente->setFocus();
        return;
    }
    IdCliente = VariantToInt(EditIDCliente->text());
    if (CustomerCheck()) {
        PanelPassword->hide();
        PanelToolbar->show();
        PanelMain->show();
        QCoreApplication::processEvents();
    }
    BtnRicercaClick();
}

void TFMain::BtnConfermaClick() {
    ShowWorkingLayout();
    BtnRicercaClick();
    SetFreeGiftColumnVisible(IdAgente > 0);
}

bool TFMain::CustomerCheck() {
    return OpenQuery(QDep, u"SELECT ID FROM Clienti WHERE ID="_s + QString::number(IdCliente) +
                               u" AND Password="_s + TextToSqlLiteral(EditPassword->text()));
}

bool TFMain::AgentCheck() {
    return OpenQuery(QDep, u"SELECT ID FROM Agenti WHERE ID="_s + QString::number(IdAgente) +
                               u" AND Password="_s + TextToSqlLiteral(EditPassword->text()));
}

bool TFMain::SignInCheck() {
    EndReview();
    SetTitle(u"LISTA DEGLI ARTICOLI SELEZIONATI"_s, QColor(0, 128, 0));
    QCoreApplication::processEvents();

    PostPendingGridEdit();

    IdCliente = VariantToInt(EditIDCliente->text());
    if (IdCliente == 0)
        EditIDCliente->clear();
    IdAgente = VariantToInt(EditIdAgente->text());
    if (IdAgente == 0)
        EditIdAgente->clear();

    const bool agent = IdAgente > 0;
    if (!(agent ? AgentCheck() : CustomerCheck())) {
        ShowWarning(agent ? u"Password Agente non corretta o ID inesistente!"_s
                          : u"Password non corretta o ID Cliente inesistente!"_s);
        ShowSignInLayout();
        EditIDCliente->setFocus();
        return false;
    }

    const QString city =
        OpenQuery(QDep, u"SELECT Nome_Citta FROM Clienti WHERE ID="_s + QString::number(IdCliente))
            ? QDep.asString(u"Nome_Citta"_s)
            : QString();
    setWindowTitle(QGuiApplication::applicationDisplayName() + u" - Vers. "_s +
                   VariantFloatToSqlOrNull(kProgramVersion, 2) + u" - "_s + city);
    return true;
}

void TFMain::EditIDClienteKeyUp(const QKeyEvent& event) {
    if (event.key() == Qt::Key_Escape)
        return;
    EditPassword->clear();
    ShowSignInLayout();
}

void TFMain::ShowSignInLayout() {
    PanelToolbar->hide();
    PanelPassword->show();
    PanelMain->hide();
    LabelCountRec->hide();
    LabelCountPag->hide();
}

void TFMain::ShowWorkingLayout() {
    PanelPassword->hide();
    PanelToolbar->show();
    PanelMain->show();
    LabelCountRec->show();
    LabelCountPag->show();
}

bool TFMain::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyRelease &&
        (watched == EditIDCliente || watched == EditIdAgente)) {
        const auto& key = static_cast<const QKeyEvent&>(*event);
        RunHandler([this, &key] { EditIDClienteKeyUp(key); });
    }
    return TFormZub::eventFilter(watched, event);
}
