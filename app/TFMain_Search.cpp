#include "app/TFMain.h"
#include "catalogue/ArticleQuery.h"
#include "data/DbErrors.h"
#include "data/Global.h"
#include "data/Notices.h"
#include "forms/ArticleGrid.h"
#include "forms/Attendere.h"
#include "forms/SelArtGen.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSpinBox>

using namespace Qt::StringLiterals;

void TFMain::BtnRicercaClick() {
    if (!SignInCheck())
        return;
    if (!TFSelArtGen::Execute(SearchWhere, SearchOrder))
        return;
    if (!SearchWhere.isEmpty())
        SearchWhere = u"WHERE "_s + SearchWhere;

    OpenQuery(QSrv, ArticleQuery::CountStatement(SearchWhere));
    ArticleCount = static_cast<qint32>(QSrv.asInteger(u"COUNT"_s));
    LabelCountRec->setText(u"N. %1 articoli selezionati"_s.arg(ArticleCount));
    LabelCountPag->clear();

    CurrentPage = 1;
    PageCount = ArticleQuery::PageCountOf(ArticleCount, EditRighePerPagina->value());
    CartMode = false;
    LoadPage();

    ShowWorkingLayout();
    DbGrid->setFocus();
}

void TFMain::LoadPage() {
    BtnFirstPage->setEnabled(CurrentPage > 1);
    BtnPriorPage->setEnabled(CurrentPage > 1);
    BtnNextPage->setEnabled(CurrentPage < PageCount);
    BtnLastPage->setEnabled(CurrentPage < PageCount);
    if (SearchWhere.isEmpty())
        return;

    IdCliLib =
        OpenQuery(QSrv, ArticleQuery::CartOwnerStatement(IdCliente)) ? QSrv.asInteger(u"ID"_s) : 0;

    TFAttendere::Start(u"Lettura dati dall'archivio generale"_s, QString());
    try {
        bool found = true;
        if (CartMode) {
            OpenQuery(QArtGen, ArticleQuery::CartListStatement(SearchOrder, IdCliLib, IdCliente));
        } else if (const auto barcode = ArticleQuery::SearchedBarcode(SearchWhere)) {
            found = OpenQuery(QArtGen,
                              ArticleQuery::BarcodePageStatement(*barcode, IdCliLib, IdCliente));
        } else {
            found = OpenQuery(QArtGen, ArticleQuery::SearchPageStatement(
                                           SearchWhere, SearchOrder, IdCliLib, IdCliente,
                                           EditRighePerPagina->value(), CurrentPage));
        }
        PageLoaded();

        LabelCountPag->setText(u"Pagina %1/%2"_s.arg(CurrentPage).arg(PageCount));
        LabelImportoTotale->setVisible(CartMode);
        if (CartMode) {
            OpenQuery(QSrv, ArticleQuery::CartTotalStatement(IdCliLib, IdCliente));
            LabelImportoTotale->setText(u"Importo totale: %1 (Ivato)"_s.arg(
                QLocale().toCurrencyString(QSrv.asFloat(u"SUM"_s))));
        }
        QCoreApplication::processEvents();
        if (!found)
            ShowWarning(
                u"Nessun articolo sul server Travilo soddisfa i parametri di ricerca inseriti!"_s);
    } catch (...) {
        if (FAttendere)
            FAttendere->close();
        ShowError(u"Il programma non è riuscito ad accedere all'archivio generale degli articoli "
                  u"sul server "_s +
                  m_servers.centralServerName() +
                  u"\rControlla la funzionalità di Internet e riprova."_s);
        throw SilentAbort();
    }
    if (FAttendere)
        FAttendere->close();
}

void TFMain::BtnFirstPageClick() {
    CurrentPage = 1;
    LoadPage();
}

void TFMain::BtnPriorPageClick() {
    if (CurrentPage > 1)
        --CurrentPage;
    LoadPage();
}

void TFMain::BtnNextPageClick() {
    if (CurrentPage < PageCount)
        ++CurrentPage;
    LoadPage();
}

void TFMain::BtnLastPageClick() {
    CurrentPage = ArticleQuery::PageCountOf(ArticleCount, EditRighePerPagina->value());
    LoadPage();
}
