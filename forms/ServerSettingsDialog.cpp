/*
 * Builds the server settings dialog from three titled groups of line edits and the test, save and
 * cancel buttons, fills the boxes from m_setup.Current(), and leaves the testing and saving to
 * m_setup. The test and save buttons run as user operations, so each click awaits m_setup while
 * the dialog takes no input. When m_setup refuses a field, FocusInvalid puts the cursor in its
 * box. Ask creates and awaits the dialog, then waits for a running test or save to end before
 * freeing it, because m_setup lives inside the dialog.
 */
#include "forms/ServerSettingsDialog.h"

#include "forms/AwaitedDialog.h"
#include "forms/UserActions.h"

#include <QApplication>
#include <QCoroTimer>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <chrono>

using namespace Qt::StringLiterals;

namespace {

// How often a dialog that has closed looks whether its test or save has ended.
constexpr std::chrono::milliseconds kLookAgain(10);

// The object name is what tests look the box up by; the parent given here is replaced once group()
// places the box in its form.
QLineEdit* edit(const QString& name, QWidget* parent) {
    auto* box = new QLineEdit(parent);
    box->setObjectName(name);
    return box;
}

// Each row's box is moved into the group and gets its caption in a form layout; the caller's
// layout then puts the returned group into the dialog.
QGroupBox* group(const QString& name, const QString& title,
                 std::initializer_list<std::pair<QString, QLineEdit*>> rows, QWidget* parent) {
    auto* box = new QGroupBox(title, parent);
    box->setObjectName(name);
    auto* form = new QFormLayout(box);
    for (const auto& [caption, field] : rows) {
        field->setParent(box);
        form->addRow(caption, field);
    }
    return box;
}

} // namespace

// The edits are made in the initializer list because the members are const pointers; m_setup takes
// the address of m_waits, which is declared before it and so is built first.
TFImpostazioniServer::TFImpostazioniServer(TIni& settings, QWidget* parent)
    : TFormZub(u"FImpostazioniServer"_s, parent), EditCentralHost(edit(u"EditCentralHost"_s, this)),
      EditCentralDatabase(edit(u"EditCentralDatabase"_s, this)),
      EditDepotHost(edit(u"EditDepotHost"_s, this)),
      EditDepotDatabase(edit(u"EditDepotDatabase"_s, this)),
      EditFtpHost(edit(u"EditFtpHost"_s, this)), EditFtpPort(edit(u"EditFtpPort"_s, this)),
      BtnProva(new QPushButton(u"Prova connessione"_s, this)),
      BtnSalva(new QPushButton(u"Salva"_s, this)), BtnAnnulla(new QPushButton(u"Annulla"_s, this)),
      m_setup(settings, ShownNotices(), &m_waits) {
    setBorderStyle(BorderStyle::Dialog);
    setWindowTitle(u"Impostazioni server"_s);
    resize(520, 330);

    EditCentralHost->setToolTip(u"Nome o indirizzo del server del database centrale"_s);
    EditCentralDatabase->setToolTip(u"Percorso del database centrale sul suo server"_s);
    EditDepotHost->setToolTip(u"Nome o indirizzo del server del database del deposito"_s);
    EditDepotDatabase->setToolTip(u"Percorso del database del deposito sul suo server"_s);
    EditFtpHost->setPlaceholderText(u"quello del database centrale"_s);
    // Five characters are enough for any port number up to 65535.
    EditFtpPort->setMaxLength(5);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group(u"GroupCentrale"_s, u"Database centrale"_s,
                            {{u"Host"_s, EditCentralHost}, {u"Database"_s, EditCentralDatabase}},
                            this));
    layout->addWidget(group(u"GroupDeposito"_s, u"Database del deposito"_s,
                            {{u"Host"_s, EditDepotHost}, {u"Database"_s, EditDepotDatabase}},
                            this));
    layout->addWidget(group(u"GroupFtp"_s, u"Servizio FTP (immagini e aggiornamenti)"_s,
                            {{u"Host"_s, EditFtpHost}, {u"Porta"_s, EditFtpPort}}, this));

    BtnProva->setObjectName(u"BtnProva"_s);
    BtnSalva->setObjectName(u"BtnSalva"_s);
    BtnSalva->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    // Enter in any box presses Salva.
    BtnSalva->setDefault(true);
    BtnAnnulla->setObjectName(u"BtnAnnulla"_s);
    BtnAnnulla->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(BtnProva);
    buttons->addStretch();
    buttons->addWidget(BtnSalva);
    buttons->addWidget(BtnAnnulla);
    layout->addLayout(buttons);
    // As user operations, a second click while a test or save is awaited is dropped rather than
    // started inside the first.
    ConnectOperation(BtnProva, &QPushButton::clicked, this, &TFImpostazioniServer::BtnProvaClick);
    ConnectOperation(BtnSalva, &QPushButton::clicked, this, &TFImpostazioniServer::BtnSalvaClick);
    // Cancel rejects at once, outside any user action.
    connect(BtnAnnulla, &QPushButton::clicked, this, &QDialog::reject);

    // The boxes open on the stored settings, as m_setup reads them.
    const ServerFields current = m_setup.Current();
    EditCentralHost->setText(current.centralHost);
    EditCentralDatabase->setText(current.centralDatabase);
    EditDepotHost->setText(current.depotHost);
    EditDepotDatabase->setText(current.depotDatabase);
    EditFtpHost->setText(current.ftpHost);
    EditFtpPort->setText(current.ftpPort);

    FormCreate();
}

// The dialog is watched through a QPointer because it can be freed while awaited, for instance
// together with the window it was opened over.
QCoro::Task<bool> TFImpostazioniServer::Ask(TIni& settings) {
    const QPointer<TFImpostazioniServer> dialog =
        new TFImpostazioniServer(settings, QApplication::activeWindow());
    // An empty result never equals QDialog::Accepted, so a dialog that ended without a code makes
    // Ask return false.
    const std::optional<int> result = co_await AwaitDialog(*dialog);
    // Rejected by the program's end, the dialog may still test or save: what does that (its
    // ServerSetup) goes with the dialog, once it has ended.
    while (dialog && UserActionRunning(*dialog))
        co_await QCoro::sleepFor(kLookAgain);
    // If the dialog has already been freed, nothing of it may be touched.
    if (!dialog)
        co_return false;
    // deleteLater runs only after the loop above has seen no test or save running.
    dialog->deleteLater();
    co_return result == QDialog::Accepted;
}

ServerFields TFImpostazioniServer::Fields() const {
    return {EditCentralHost->text(),   EditCentralDatabase->text(), EditDepotHost->text(),
            EditDepotDatabase->text(), EditFtpHost->text(),         EditFtpPort->text()};
}

// A server that keeps the test waiting gets the stop button of every long wait.
QCoro::Task<void> TFImpostazioniServer::BtnProvaClick() {
    // If the dialog is freed during the test, nothing after the await may touch it.
    const QPointer<TFImpostazioniServer> self = this;
    const bool passed = co_await m_setup.Test(Fields());
    if (!self)
        co_return;
    if (!passed)
        FocusInvalid();
}

QCoro::Task<void> TFImpostazioniServer::BtnSalvaClick() {
    const QPointer<TFImpostazioniServer> self = this;
    const bool saved = co_await m_setup.Save(Fields());
    if (!self)
        co_return;
    if (saved)
        accept();
    else
        FocusInvalid();
}

// Maps the field that m_setup last refused to its box; None leaves the focus where it is.
// selectAll lets the user type over the refused value at once.
void TFImpostazioniServer::FocusInvalid() {
    QLineEdit* box = nullptr;
    switch (m_setup.InvalidField()) {
    case ServerSetup::Field::None:
        return;
    case ServerSetup::Field::CentralHost:
        box = EditCentralHost;
        break;
    case ServerSetup::Field::CentralDatabase:
        box = EditCentralDatabase;
        break;
    case ServerSetup::Field::DepotHost:
        box = EditDepotHost;
        break;
    case ServerSetup::Field::DepotDatabase:
        box = EditDepotDatabase;
        break;
    case ServerSetup::Field::FtpHost:
        box = EditFtpHost;
        break;
    case ServerSetup::Field::FtpPort:
        box = EditFtpPort;
        break;
    }
    box->setFocus();
    box->selectAll();
}
