#pragma once

#include "forms/BaseWindow.h"
#include "shop/ShopSession.h"
#include "shop/ShopValues.h"

#include <QCoroTask>
#include <QList>

class QLabel;
class QPushButton;
class QTableWidget;

// "Storico ordini": the orders sent for the signed-in customer, newest first and a page at a
// time, with the rows of the document chosen, and "Ordina di nuovo", which puts the rows of the
// chosen document into the cart and closes the window; "Metti nel carrello" puts the rows chosen
// among those shown into the cart, and the window stays for rows of other documents. It renders the
// pages of the session's order history, which the session has opened; every read and the
// re-order run in the session, as operations of this window: until one has ended the window takes
// no input, and Esc stops its wait.
//
// Keys: Enter on a document shows its rows; Page Down and Page Up go to the next and the prior
// page, Ctrl+Home and Ctrl+End to the first and the last; Alt+O orders the chosen document
// again; Alt+M puts the rows chosen into the cart; Alt+C shows its confirmation; Esc closes.
class TFStoricoOrdini : public TFormZub {
    Q_OBJECT

public:
    explicit TFStoricoOrdini(ShopSession& session, QWidget* parent = nullptr);

    // Opens the window on the history page the session has read, modal, and completes once it
    // has closed; the window goes then.
    static QCoro::Task<void> Show(ShopSession& session, QWidget* parent);

protected:
    void FormShow() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<void> BtnFirstPageClick();
    QCoro::Task<void> BtnPriorPageClick();
    QCoro::Task<void> BtnNextPageClick();
    QCoro::Task<void> BtnLastPageClick();
    QCoro::Task<void> BtnOrdinaDiNuovoClick();
    QCoro::Task<void> BtnMettiNelCarrelloClick();
    // The chosen document's confirmation, to print or save as PDF.
    QCoro::Task<void> BtnConfermaOrdineClick();
    // Enter, a click or a double click on a document.
    QCoro::Task<void> GridDocumentiEnter();

    // A page button: the page the session moved to.
    QCoro::Task<void> showPage(ShopSession::HistoryMove move);
    // Shows `page` and keeps it: the documents the buttons act on.
    void showDocuments(const OrderHistoryPage& page);
    QCoro::Task<void> showRows(int documentRow);
    // The document of the current row of the list; -1 when there is none.
    int currentDocument() const;
    // The IDs of the rows chosen in the rows' table.
    QList<qint64> chosenRows() const;

    ShopSession& m_session;
    OrderHistoryPage m_page;
    // The document whose rows are shown, and the rows.
    qint64 m_rowsDocument = 0;
    QList<PastOrderRow> m_rows;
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
    QPushButton* BtnMettiNelCarrello;
    QPushButton* BtnConfermaOrdine;
    QPushButton* BtnChiudi;
};
