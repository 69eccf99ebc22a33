#pragma once

#include "forms/BaseWindow.h"

class QLabel;
class QPushButton;
class QTableWidget;
class ShopSession;

// "Storico ordini": the orders sent for the signed-in customer, newest first and a page at a
// time, with the rows of the document chosen, and "Ordina di nuovo", which puts the rows of the
// chosen document into the cart and closes the window. It renders the session's order history,
// which the session has opened; every read and the re-order run in the session.
//
// Keys: Enter on a document shows its rows; Page Down and Page Up go to the next and the prior
// page, Ctrl+Home and Ctrl+End to the first and the last; Alt+O orders the chosen document
// again; Alt+C shows its confirmation; Esc closes.
class TFStoricoOrdini : public TFormZub {
    Q_OBJECT

public:
    explicit TFStoricoOrdini(ShopSession& session, QWidget* parent = nullptr);

protected:
    void FormShow() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private Q_SLOTS:
    void BtnFirstPageClick();
    void BtnPriorPageClick();
    void BtnNextPageClick();
    void BtnLastPageClick();
    void BtnOrdinaDiNuovoClick();
    // The chosen document's confirmation, to print or save as PDF.
    void BtnConfermaOrdineClick();
    // Enter, a click or a double click on a document.
    void GridDocumentiEnter();

private:
    void showDocuments();
    void showRows(int documentRow);
    // The document of the current row of the list; -1 when there is none.
    int currentDocument() const;

    ShopSession& m_session;
    QLabel* PanelTitolo;
    QTableWidget* GridDocumenti;
    QLabel* LabelRighe;
    QTableWidget* GridRighe;
    QPushButton* BtnFirstPage;
    QPushButton* BtnPriorPage;
    QPushButton* BtnNextPage;
    QPushButton* BtnLastPage;
    QLabel* LabelCountOrdini;
    QLabel* LabelCountPag;
    QPushButton* BtnOrdinaDiNuovo;
    QPushButton* BtnConfermaOrdine;
    QPushButton* BtnChiudi;
};
