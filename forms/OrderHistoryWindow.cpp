/*
 * Shows the session's order history a page at a time in two tables: the documents of the kept page
 * (m_page) above, and below them the rows of one document (m_rows, belonging to m_rowsDocument).
 * Page buttons and keys ask the session to move, then redraw through showDocuments, which also
 * empties the rows table. Enter or a click loads rows through showRows. The handlers are
 * coroutines started through ConnectOperation or RunUserOperation, and those that touch the window
 * after a session call first check a QPointer to it. Table row numbers index m_page.documents and
 * m_rows directly, so each list and its table are filled together.
 */
#include "forms/OrderHistoryWindow.h"

#include "data/UserLocale.h"
#include "forms/AwaitedDialog.h"
#include "forms/ImageList24.h"
#include "forms/OrderConfirmationWindow.h"
#include "forms/UserActions.h"
#include "shop/ShopSession.h"
#include "shop/ShopTexts.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Builds a read-only table with no rows and one column per header, where a click picks one whole
// row; the rows table later widens its own selection mode.
QTableWidget* makeGrid(const QString& name, const QStringList& headers, QWidget* parent) {
    auto* grid = new QTableWidget(0, static_cast<int>(headers.size()), parent);
    grid->setObjectName(name);
    grid->setHorizontalHeaderLabels(headers);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setAlternatingRowColors(true);
    grid->verticalHeader()->hide();
    grid->horizontalHeader()->setStretchLastSection(true);
    // Tab goes from the orders to their rows and on to the buttons: a row is chosen whole.
    grid->setTabKeyNavigation(false);
    return grid;
}

// Numbers are right-aligned so their digits line up down a column; the table owns the item once
// setItem takes it.
QTableWidgetItem* cell(const QString& text, bool number = false) {
    auto* item = new QTableWidgetItem(text);
    if (number)
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

// An invalid date yields an empty cell; a valid one is written day/month/year with two-digit day
// and month.
QString dateText(QDate date) {
    return date.isValid() ? date.toString(u"dd/MM/yyyy"_s) : QString();
}

// Whole quantities drop the decimals: 2.0 shows as 2, while 2.5 keeps three decimals, with
// separators taken from UserLocale().
QString quantityText(double quantity) {
    const bool whole = quantity == std::floor(quantity);
    return UserLocale().toString(quantity, 'f', whole ? 0 : 3);
}

// No agent (idAgente 0) leaves the cell empty. An agent with no known name shows its number, so
// idAgente 7 with an empty agentName gives 7.
QString agentText(const PastOrder& order) {
    if (order.idAgente == 0)
        return {};
    return order.agentName.isEmpty() ? QString::number(order.idAgente) : order.agentName;
}

// Singular only for exactly one: 1 gives N. 1 ordine, while 0 and 5 give N. 0 ordini and N. 5
// ordini.
QString countText(qint32 count) {
    return count == 1 ? u"N. 1 ordine"_s : u"N. %1 ordini"_s.arg(count);
}

} // namespace

// Builds, lays out and connects the widgets, then fills the list from the page the session already
// holds, so the window opens on it without waiting on the session.
TFStoricoOrdini::TFStoricoOrdini(ShopSession& session, QWidget* parent)
    : TFormZub(u"FStoricoOrdini"_s, parent), m_session(session),
      PanelTitolo(new QLabel(u"STORICO ORDINI"_s, this)),
      GridDocumenti(makeGrid(u"GridDocumenti"_s,
                             {u"Numero"_s, u"Serie"_s, u"Data"_s, u"Consegna"_s, u"Agente"_s,
                              u"Righe"_s, u"Imponibile"_s, u"Totale (Ivato)"_s},
                             this)),
      LabelRighe(new QLabel(this)),
      GridRighe(makeGrid(u"GridRighe"_s,
                         {u"ID Dep."_s, u"Descrizione"_s, u"Quantità"_s, u"Prezzo unit."_s,
                          u"Importo"_s, u"Omaggio"_s},
                         this)),
      BtnFirstPage(new QPushButton(this)), BtnPriorPage(new QPushButton(this)),
      BtnNextPage(new QPushButton(this)), BtnLastPage(new QPushButton(this)),
      LabelCountOrdini(new QLabel(this)), LabelCountPag(new QLabel(this)),
      BtnOrdinaDiNuovo(new QPushButton(u"Ordina di nuovo"_s, this)),
      BtnMettiNelCarrello(new QPushButton(u"Metti nel carrello"_s, this)),
      BtnConfermaOrdine(new QPushButton(u"Conferma d'ordine"_s, this)),
      BtnChiudi(new QPushButton(u"Chiudi"_s, this)) {
    setWindowTitle(u"Storico ordini"_s);
    resize(900, 620);

    PanelTitolo->setObjectName(u"PanelTitolo"_s);
    PanelTitolo->setAlignment(Qt::AlignCenter);
    PanelTitolo->setAutoFillBackground(true);
    QPalette title = PanelTitolo->palette();
    title.setColor(QPalette::Window, QColor(0, 0, 128));
    title.setColor(QPalette::WindowText, Qt::white);
    PanelTitolo->setPalette(title);
    QFont titleFont = PanelTitolo->font();
    titleFont.setBold(true);
    titleFont.setPixelSize(16);
    PanelTitolo->setFont(titleFont);

    LabelRighe->setObjectName(u"LabelRighe"_s);
    LabelCountOrdini->setObjectName(u"LabelCountOrdini"_s);
    LabelCountPag->setObjectName(u"LabelCountPag"_s);

    ShowAsToolbarButton(*BtnFirstPage, u"BtnFirstPage"_s, Image24::FirstPage,
                        u"Prima pagina (Ctrl+Home)"_s);
    ShowAsToolbarButton(*BtnPriorPage, u"BtnPriorPage"_s, Image24::PriorPage,
                        u"Pagina precedente (Pag Su)"_s);
    ShowAsToolbarButton(*BtnNextPage, u"BtnNextPage"_s, Image24::NextPage,
                        u"Pagina successiva (Pag Giù)"_s);
    ShowAsToolbarButton(*BtnLastPage, u"BtnLastPage"_s, Image24::LastPage,
                        u"Ultima pagina (Ctrl+End)"_s);

    BtnOrdinaDiNuovo->setObjectName(u"BtnOrdinaDiNuovo"_s);
    BtnOrdinaDiNuovo->setIcon(ImageList24Icon(Image24::CartAdd));
    BtnOrdinaDiNuovo->setToolTip(
        u"Mette nel carrello gli articoli dell'ordine selezionato (Alt+O)"_s);
    BtnOrdinaDiNuovo->setShortcut(QKeySequence(Qt::ALT | Qt::Key_O));
    BtnOrdinaDiNuovo->setAutoDefault(false);
    BtnMettiNelCarrello->setObjectName(u"BtnMettiNelCarrello"_s);
    BtnMettiNelCarrello->setIcon(ImageList24Icon(Image24::CartAdd));
    BtnMettiNelCarrello->setToolTip(
        u"Mette nel carrello le righe selezionate dell'ordine (Alt+M; Ctrl o Maiusc con il clic "
        u"per sceglierne più d'una)"_s);
    BtnMettiNelCarrello->setShortcut(QKeySequence(Qt::ALT | Qt::Key_M));
    BtnMettiNelCarrello->setAutoDefault(false);
    // Off until rows are chosen; the selectionChanged connection below switches it.
    BtnMettiNelCarrello->setEnabled(false);
    // Any rows of the document shown, one or more.
    GridRighe->setSelectionMode(QAbstractItemView::ExtendedSelection);
    BtnConfermaOrdine->setObjectName(u"BtnConfermaOrdine"_s);
    BtnConfermaOrdine->setIcon(style()->standardIcon(QStyle::SP_FileIcon));
    BtnConfermaOrdine->setToolTip(
        u"Conferma d'ordine dell'ordine selezionato: stampa o salva in PDF (Alt+C)"_s);
    BtnConfermaOrdine->setShortcut(QKeySequence(Qt::ALT | Qt::Key_C));
    BtnConfermaOrdine->setAutoDefault(false);
    BtnChiudi->setObjectName(u"BtnChiudi"_s);
    BtnChiudi->setIcon(ImageList24Icon(Image24::Exit));
    BtnChiudi->setAutoDefault(false);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PanelTitolo);
    auto* pages = new QHBoxLayout;
    for (QWidget* w : {static_cast<QWidget*>(BtnFirstPage), static_cast<QWidget*>(BtnPriorPage),
                       static_cast<QWidget*>(BtnNextPage), static_cast<QWidget*>(BtnLastPage)})
        pages->addWidget(w);
    pages->addSpacing(12);
    pages->addWidget(LabelCountOrdini);
    pages->addSpacing(12);
    pages->addWidget(LabelCountPag);
    pages->addStretch(1);
    layout->addLayout(pages);
    layout->addWidget(GridDocumenti, 3);
    layout->addWidget(LabelRighe);
    layout->addWidget(GridRighe, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BtnConfermaOrdine);
    buttons->addWidget(BtnMettiNelCarrello);
    buttons->addWidget(BtnOrdinaDiNuovo);
    buttons->addWidget(BtnChiudi);
    layout->addLayout(buttons);

    ConnectOperation(BtnFirstPage, &QPushButton::clicked, this,
                     &TFStoricoOrdini::BtnFirstPageClick);
    ConnectOperation(BtnPriorPage, &QPushButton::clicked, this,
                     &TFStoricoOrdini::BtnPriorPageClick);
    ConnectOperation(BtnNextPage, &QPushButton::clicked, this, &TFStoricoOrdini::BtnNextPageClick);
    ConnectOperation(BtnLastPage, &QPushButton::clicked, this, &TFStoricoOrdini::BtnLastPageClick);
    ConnectOperation(BtnOrdinaDiNuovo, &QPushButton::clicked, this,
                     &TFStoricoOrdini::BtnOrdinaDiNuovoClick);
    ConnectOperation(BtnMettiNelCarrello, &QPushButton::clicked, this,
                     &TFStoricoOrdini::BtnMettiNelCarrelloClick);
    // On exactly when chosenRows finds at least one row kept in m_rows.
    connect(GridRighe->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { BtnMettiNelCarrello->setEnabled(!chosenRows().isEmpty()); });
    ConnectOperation(BtnConfermaOrdine, &QPushButton::clicked, this,
                     &TFStoricoOrdini::BtnConfermaOrdineClick);
    connect(BtnChiudi, &QPushButton::clicked, this, &QDialog::reject);
    // A single click on any cell of a document loads its rows; the key filter gives Enter the same
    // handler.
    ConnectOperation(GridDocumenti, &QTableWidget::cellClicked, this,
                     &TFStoricoOrdini::GridDocumentiEnter);
    // The filter maps the list's Enter and paging keys, and picks a row of the rows table when
    // that table gets focus other than by the mouse.
    GridDocumenti->installEventFilter(this);
    GridRighe->installEventFilter(this);

    FormCreate();
    showDocuments(m_session.historyPage());
}

QCoro::Task<void> TFStoricoOrdini::Show(ShopSession& session, QWidget* parent) {
    // Modal for the whole program, as the window always was, but awaited: the event loop of the
    // window that opened it goes on meanwhile.
    const QPointer<TFStoricoOrdini> window = new TFStoricoOrdini(session, parent);
    // AwaitDialog ends when the dialog closes. The QPointer tells whether the window still exists
    // then, and deleteLater removes it once control is back in the event loop.
    co_await AwaitDialog(*window);
    if (window)
        window->deleteLater();
}

void TFStoricoOrdini::FormShow() {
    TFormZub::FormShow();
    // Focus starts on the list because the filter catches Enter and the page keys only on
    // GridDocumenti.
    GridDocumenti->setFocus();
}

// With no current row (-1), the max with 0 picks the first row. The focus case then falls through
// to the base filter like any other event.
bool TFStoricoOrdini::eventFilter(QObject* watched, QEvent* event) {
    // Reached by Tab, the rows have the current one chosen: Alt+M takes it, Shift and the arrows
    // add others.
    if (watched == GridRighe && event->type() == QEvent::FocusIn &&
        static_cast<const QFocusEvent&>(*event).reason() != Qt::MouseFocusReason &&
        GridRighe->rowCount() > 0 && !GridRighe->selectionModel()->hasSelection())
        GridRighe->selectRow(std::max(GridRighe->currentRow(), 0));
    // Everything but a key press on the list goes on to the base class filter, including the focus
    // event above.
    if (watched != GridDocumenti || event->type() != QEvent::KeyPress)
        return TFormZub::eventFilter(watched, event);
    const auto& key = static_cast<const QKeyEvent&>(*event);
    const bool control = key.modifiers().testFlag(Qt::ControlModifier);
    // Pointer to the member coroutine to run; it stays null for keys the list handles itself. Page
    // Down and Page Up are taken with any modifiers, Home and End only with Ctrl.
    QCoro::Task<void> (TFStoricoOrdini::*handler)() = nullptr;
    if (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter)
        handler = &TFStoricoOrdini::GridDocumentiEnter;
    else if (key.key() == Qt::Key_PageDown)
        handler = &TFStoricoOrdini::BtnNextPageClick;
    else if (key.key() == Qt::Key_PageUp)
        handler = &TFStoricoOrdini::BtnPriorPageClick;
    else if (control && key.key() == Qt::Key_Home)
        handler = &TFStoricoOrdini::BtnFirstPageClick;
    else if (control && key.key() == Qt::Key_End)
        handler = &TFStoricoOrdini::BtnLastPageClick;
    if (!handler)
        return TFormZub::eventFilter(watched, event);
    // Runs the handler as an operation of this window. Returning true keeps the key from the grid,
    // so Page Down does not also move its current cell.
    RunUserOperation(*this, [this, handler] { return (this->*handler)(); });
    return true;
}

// The four page handlers only pick the move; showPage does the waiting and drawing, and its task
// is returned as theirs.
QCoro::Task<void> TFStoricoOrdini::BtnFirstPageClick() {
    return showPage(ShopSession::HistoryMove::First);
}

QCoro::Task<void> TFStoricoOrdini::BtnPriorPageClick() {
    return showPage(ShopSession::HistoryMove::Prior);
}

QCoro::Task<void> TFStoricoOrdini::BtnNextPageClick() {
    return showPage(ShopSession::HistoryMove::Next);
}

QCoro::Task<void> TFStoricoOrdini::BtnLastPageClick() {
    return showPage(ShopSession::HistoryMove::Last);
}

// The window may be rejected and deleted while its operations wait (the program ends): after each
// wait they look whether it is still there and end without touching it when not.
QCoro::Task<void> TFStoricoOrdini::showPage(ShopSession::HistoryMove move) {
    const QPointer<TFStoricoOrdini> self = this;
    const OrderHistoryPage page = co_await m_session.moveHistory(move);
    // If the window has gone during the wait, the page is dropped instead of drawn.
    if (!self)
        co_return;
    showDocuments(page);
}

QCoro::Task<void> TFStoricoOrdini::GridDocumentiEnter() {
    // With no current document, showRows receives -1 and returns at once.
    return showRows(currentDocument());
}

QCoro::Task<void> TFStoricoOrdini::BtnOrdinaDiNuovoClick() {
    // The document's ID is read from m_page before the wait, while the current row is known to
    // index it.
    const int document = currentDocument();
    if (document < 0)
        co_return;
    const QPointer<TFStoricoOrdini> self = this;
    co_await m_session.reorder(m_page.documents.at(document).id);
    // The window closes as accepted only if it still exists after the re-order.
    if (!self)
        co_return;
    // The main window now shows the cart's quantities.
    accept();
}

QCoro::Task<void> TFStoricoOrdini::BtnMettiNelCarrelloClick() {
    const QList<qint64> rows = chosenRows();
    if (rows.isEmpty())
        co_return;
    // Uses m_rowsDocument, the document whose rows are shown, which can differ from the list's
    // current row after the arrow keys move it. Nothing of the window is touched after the wait,
    // so no QPointer check follows.
    co_await m_session.reorderRows(m_rowsDocument, rows);
}

QList<qint64> TFStoricoOrdini::chosenRows() const {
    QList<qint64> ids;
    // With whole-row selection each chosen row appears here once. Indexes past the end of m_rows
    // are skipped, so only kept IDs are returned.
    for (const QModelIndex& row : GridRighe->selectionModel()->selectedRows()) {
        if (row.row() < m_rows.size())
            ids.append(m_rows.at(row.row()).id);
    }
    return ids;
}

QCoro::Task<void> TFStoricoOrdini::BtnConfermaOrdineClick() {
    const int document = currentDocument();
    if (document < 0)
        co_return;
    const QPointer<TFStoricoOrdini> self = this;
    const std::optional<OrderConfirmation> confirmation =
        co_await m_session.confirmationOf(m_page.documents.at(document).id);
    // An empty optional from the session means there is no confirmation, and nothing opens.
    if (!self || !confirmation)
        co_return;
    // Waits until the confirmation window, parented to this one, has closed.
    co_await TFConfermaOrdine::Show(*confirmation, this);
}

int TFStoricoOrdini::currentDocument() const {
    const int row = GridDocumenti->currentRow();
    // The row is checked against m_page as well as the table, so an empty list also gives -1.
    return row >= 0 && row < m_page.documents.size() ? row : -1;
}

void TFStoricoOrdini::showDocuments(const OrderHistoryPage& page) {
    // Kept first: currentDocument, the re-order and showRows all index m_page.documents by the
    // list's row number.
    m_page = page;
    const QList<PastOrder>& documents = m_page.documents;
    // Setting the row count drops surplus rows and adds empty ones; every cell of each row is then
    // set anew.
    GridDocumenti->setRowCount(static_cast<int>(documents.size()));
    for (int r = 0; r < documents.size(); ++r) {
        const PastOrder& order = documents.at(r);
        GridDocumenti->setItem(r, 0, cell(QString::number(order.number), true));
        GridDocumenti->setItem(r, 1, cell(order.series));
        GridDocumenti->setItem(r, 2, cell(dateText(order.date)));
        GridDocumenti->setItem(r, 3, cell(dateText(order.deliveryDate)));
        GridDocumenti->setItem(r, 4, cell(agentText(order)));
        GridDocumenti->setItem(r, 5, cell(QString::number(order.rows), true));
        GridDocumenti->setItem(r, 6, cell(ShopTexts::Money(order.total), true));
        GridDocumenti->setItem(r, 7, cell(ShopTexts::Money(order.totalWithVat), true));
    }
    GridDocumenti->resizeColumnsToContents();
    // On a non-empty page the first order becomes current, so Enter, Ordina di nuovo and Conferma
    // act on it without a click.
    if (!documents.isEmpty())
        GridDocumenti->setCurrentCell(0, 0);

    LabelCountOrdini->setText(countText(m_page.documentCount));
    // With no pages at all, the page label stays empty.
    LabelCountPag->setText(
        m_page.pageCount > 0 ? ShopTexts::Page(m_page.currentPage, m_page.pageCount) : QString());
    // First and prior follow hasPriorPage; next and last follow hasNextPage.
    BtnFirstPage->setEnabled(m_page.hasPriorPage());
    BtnPriorPage->setEnabled(m_page.hasPriorPage());
    BtnNextPage->setEnabled(m_page.hasNextPage());
    BtnLastPage->setEnabled(m_page.hasNextPage());
    // Both act on the current document, which exists only on a non-empty page.
    BtnOrdinaDiNuovo->setEnabled(!documents.isEmpty());
    BtnConfermaOrdine->setEnabled(!documents.isEmpty());
    // The rows shown belonged to a document of the page replaced.
    m_rows.clear();
    // 0 marks that no document's rows are shown; the cart button is switched off too, since the
    // emptied table leaves nothing to choose.
    m_rowsDocument = 0;
    GridRighe->setRowCount(0);
    BtnMettiNelCarrello->setEnabled(false);
    LabelRighe->setText(documents.isEmpty()
                            ? u"Nessun ordine inviato"_s
                            : u"Righe dell'ordine: Invio o clic sull'ordine per vederle"_s);
}

QCoro::Task<void> TFStoricoOrdini::showRows(int documentRow) {
    if (documentRow < 0)
        co_return;
    // A copy, not a reference into m_page, so it stays valid across the wait whatever happens to
    // m_page meanwhile.
    const PastOrder order = m_page.documents.at(documentRow);
    const QPointer<TFStoricoOrdini> self = this;
    const QList<PastOrderRow> rows = co_await m_session.historyRows(order.id);
    if (!self)
        co_return;
    // The rows and their document are stored together, because chosenRows and the cart button rely
    // on both matching the table.
    m_rows = rows;
    m_rowsDocument = order.id;
    // Any earlier choice is dropped before the table is refilled, so the new rows start unchosen
    // and selectionChanged switches the cart button off.
    GridRighe->clearSelection();
    GridRighe->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        const PastOrderRow& row = rows.at(r);
        GridRighe->setItem(r, 0, cell(QString::number(row.idArtDep), true));
        GridRighe->setItem(r, 1, cell(row.description));
        GridRighe->setItem(r, 2, cell(quantityText(row.quantity), true));
        GridRighe->setItem(r, 3, cell(ShopTexts::UnitPrice(row.unitPrice), true));
        GridRighe->setItem(r, 4, cell(ShopTexts::LineAmount(row.amount, row.freeGift), true));
        GridRighe->setItem(r, 5, cell(row.freeGift ? u"Sì"_s : QString()));
    }
    GridRighe->resizeColumnsToContents();
    // When the order has no number text, the label reads Righe dell'ordine del and the date;
    // otherwise the number and a space come before del.
    const QString number = ShopTexts::OrderNumber(order.number, order.series);
    LabelRighe->setText(u"Righe dell'ordine "_s + (number.isEmpty() ? QString() : number + u' ') +
                        u"del "_s + dateText(order.date));
}
