#include "forms/OrderConfirmationWindow.h"

#include "forms/AwaitedDialog.h"
#include "forms/ImageList24.h"
#include "forms/NoticeDisplay.h"
#include "forms/UserActions.h"
#include "shop/ShopTexts.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPageLayout>
#include <QPageSize>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QStandardPaths>
#include <QStyle>
#include <QTextBrowser>
#include <QTextDocument>
#include <QVBoxLayout>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// A4 with margins of 15 millimetres: the page of a confirmation.
void preparePage(QPrinter& printer, const QString& title) {
    printer.setDocName(title);
    printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                      QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter));
}

// The folder the file dialog opens in: the user's documents, or the home folder of a user who has
// no documents folder, rather than whatever folder the program was started from.
QString saveFolder() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

} // namespace

TFConfermaOrdine::TFConfermaOrdine(const OrderConfirmation& confirmation, QWidget* parent)
    : TFormZub(u"FConfermaOrdine"_s, parent), m_title(ShopTexts::ConfirmationTitle(confirmation)),
      m_fileName(ShopTexts::ConfirmationFileName(confirmation)),
      MemoConferma(new QTextBrowser(this)), BtnStampa(new QPushButton(u"Stampa..."_s, this)),
      BtnSalvaPdf(new QPushButton(u"Salva PDF..."_s, this)),
      BtnChiudi(new QPushButton(u"Chiudi"_s, this)) {
    setWindowTitle(u"Conferma d'ordine"_s);
    resize(760, 600);

    MemoConferma->setObjectName(u"MemoConferma"_s);
    MemoConferma->setHtml(ShopTexts::ConfirmationHtml(confirmation));
    MemoConferma->document()->setMetaInformation(QTextDocument::DocumentTitle, m_title);
    BtnStampa->setObjectName(u"BtnStampa"_s);
    BtnStampa->setToolTip(u"Stampa la conferma d'ordine (Ctrl+P)"_s);
    BtnStampa->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    BtnStampa->setIcon(style()->standardIcon(QStyle::SP_FileIcon));
    BtnStampa->setAutoDefault(false);
    BtnSalvaPdf->setObjectName(u"BtnSalvaPdf"_s);
    BtnSalvaPdf->setToolTip(u"Salva la conferma d'ordine in un file PDF (Ctrl+S)"_s);
    BtnSalvaPdf->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    BtnSalvaPdf->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    BtnSalvaPdf->setAutoDefault(false);
    BtnChiudi->setObjectName(u"BtnChiudi"_s);
    BtnChiudi->setIcon(ImageList24Icon(Image24::Exit));
    BtnChiudi->setAutoDefault(false);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(MemoConferma, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BtnStampa);
    buttons->addWidget(BtnSalvaPdf);
    buttons->addWidget(BtnChiudi);
    layout->addLayout(buttons);

    ConnectOperation(BtnStampa, &QPushButton::clicked, this, &TFConfermaOrdine::BtnStampaClick);
    ConnectOperation(BtnSalvaPdf, &QPushButton::clicked, this, &TFConfermaOrdine::BtnSalvaPdfClick);
    connect(BtnChiudi, &QPushButton::clicked, this, &QDialog::reject);

    FormCreate();
}

QCoro::Task<void> TFConfermaOrdine::Show(OrderConfirmation confirmation, QWidget* parent) {
    // Modal for the whole program, as the window always was, but awaited: the event loop of the
    // window that opened it goes on meanwhile.
    const QPointer<TFConfermaOrdine> window = new TFConfermaOrdine(confirmation, parent);
    co_await AwaitDialog(*window);
    if (window)
        window->deleteLater();
}

QCoro::Task<void> TFConfermaOrdine::BtnStampaClick() {
    const auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    preparePage(*printer, m_title);
    // The dialog is the window's: it goes with it, and the page is printed only while both are
    // there. The printer stays as long as the dialog that shows it.
    const QPointer<QPrintDialog> dialog = new QPrintDialog(printer.get(), this);
    connect(dialog.data(), &QObject::destroyed, [printer] {});
    dialog->setObjectName(u"DialogStampa"_s);
    const std::optional<int> result = co_await AwaitDialog(*dialog);
    if (!dialog)
        co_return;
    dialog->deleteLater();
    if (result == QDialog::Accepted)
        MemoConferma->document()->print(printer.get());
}

QCoro::Task<void> TFConfermaOrdine::BtnSalvaPdfClick() {
    const QPointer<QFileDialog> dialog =
        new QFileDialog(this, u"Salva la conferma d'ordine"_s,
                        QDir(saveFolder()).filePath(m_fileName), u"PDF (*.pdf)"_s);
    dialog->setObjectName(u"DialogSalvaPdf"_s);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setDefaultSuffix(u"pdf"_s);
    // The same dialog everywhere, which a test can answer too.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    const std::optional<int> result = co_await AwaitDialog(*dialog);
    if (!dialog)
        co_return;
    const QStringList chosen = dialog->selectedFiles();
    dialog->deleteLater();
    if (result != QDialog::Accepted || chosen.isEmpty())
        co_return;
    const QString path = chosen.constFirst();
    if (SavePdf(*MemoConferma->document(), path))
        co_await TellInfo(u"Conferma d'ordine salvata in "_s + QDir::toNativeSeparators(path));
}

bool TFConfermaOrdine::SavePdf(QTextDocument& document, const QString& path) {
    // A file the user chose to replace goes first, so that what is found afterwards is new.
    QFile::remove(path);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    preparePage(printer, document.metaInformation(QTextDocument::DocumentTitle));
    document.print(&printer);
    const QFileInfo written(path);
    if (written.exists() && written.size() > 0)
        return true;
    ShowError(u"Impossibile salvare la conferma d'ordine nel file "_s +
              QDir::toNativeSeparators(path));
    return false;
}
