#pragma once

#include "forms/BaseWindow.h"
#include "shop/ShopValues.h"

#include <QCoroTask>

class QPushButton;
class QTextBrowser;
class QTextDocument;

// "Conferma d'ordine": the page of an order's confirmation as it will be printed, with Stampa
// (the system's print dialog) and Salva PDF (a file dialog, then a PDF of one page).
//
// Keys: Ctrl+P prints, Ctrl+S saves as PDF, Esc closes.
class TFConfermaOrdine : public TFormZub {
    Q_OBJECT

public:
    TFConfermaOrdine(const OrderConfirmation& confirmation, QWidget* parent = nullptr);

    // Opens the window on `confirmation`, modal, and completes once it has closed; the window
    // goes then.
    static QCoro::Task<void> Show(OrderConfirmation confirmation, QWidget* parent);

    // Writes `document` as a PDF to `path`; false, after an error notice, when it cannot.
    static bool SavePdf(QTextDocument& document, const QString& path);

private:
    // The system's print dialog, then the page to the printer chosen.
    QCoro::Task<void> BtnStampaClick();
    // The file dialog, then the PDF to the file chosen.
    QCoro::Task<void> BtnSalvaPdfClick();

    QString m_title;
    // The name the file dialog proposes.
    QString m_fileName;
    QTextBrowser* MemoConferma;
    QPushButton* BtnStampa;
    QPushButton* BtnSalvaPdf;
    QPushButton* BtnChiudi;
};
