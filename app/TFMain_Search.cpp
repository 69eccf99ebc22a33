#include "app/TFMain.h"
#include "cart/MoneyText.h"
#include "data/DbErrors.h"
#include "data/Notices.h"
#include "forms/ArticleGrid.h"
#include "forms/SearchDialog.h"
#include "forms/WaitWindow.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

using namespace Qt::StringLiterals;

namespace {

const QString kReadingArticles = u"Lettura dati dall'archivio generale"_s;

} // namespace

void TFMain::BtnRicercaClick() {
    if (!SignInCheck())
        return;
    m_blobs.connectAhead();
    SearchCriteria criteria;
    QString order;
    if (!TFSelArtGen::Execute(criteria, order))
        return;

    // The wait window stays from the count to the page.
    {
        const WaitWindowScope wait(kReadingArticles);
        m_search.Search(criteria, order, EditRighePerPagina->value());
        LabelCountRec->setText(ArticleCountText(m_search.ArticleCount()));
        LabelCountPag->clear();
        LoadPage();
    }

    ShowWorkingLayout();
    DbGrid->setFocus();
}

void TFMain::ShowPageButtons() {
    // While the cart is reviewed the grid shows the order: no page may replace it.
    const bool paging = !DsArtGen->reviewMode();
    BtnFirstPage->setEnabled(paging && m_search.HasPriorPage());
    BtnPriorPage->setEnabled(paging && m_search.HasPriorPage());
    BtnNextPage->setEnabled(paging && m_search.HasNextPage());
    BtnLastPage->setEnabled(paging && m_search.HasNextPage());
    EditRighePerPagina->setEnabled(paging);
}

void TFMain::LoadPage() {
    ShowPageButtons();
    // The cart is listed whether or not a search came before it.
    if (!m_search.hasSearch() && !m_search.CartMode()) {
        // No search page to go back to: the grid holds nothing rather than a cart listing.
        m_db.QArtGen.close();
        LabelImportoTotale->hide();
        return;
    }

    const WaitWindowScope wait(kReadingArticles);
    m_search.LookUpCartOwner();
    try {
        const bool found = m_search.OpenPage(EditRighePerPagina->value());
        PageLoaded();

        // A cart listed before any search belongs to no page.
        LabelCountPag->setText(m_search.hasSearch()
                                   ? PageText(m_search.CurrentPage(), m_search.PageCount())
                                   : QString());
        LabelImportoTotale->setVisible(m_search.CartMode());
        if (m_search.CartMode())
            LabelImportoTotale->setText(TotalLabelText(m_search.CartTotal()));
        QCoreApplication::processEvents();
        if (!found) {
            CloseWaitWindow();
            ShowWarning(kNothingFound);
        }
    } catch (...) {
        CloseWaitWindow();
        ShowError(PageLoadFailureText(m_servers.centralServerName()));
        throw SilentAbort();
    }
}

void TFMain::ShowOtherPage(const std::function<void()>& move) {
    if (DsArtGen->reviewMode())
        return;
    const quint16 shown = m_search.CurrentPage();
    move();
    try {
        LoadPage();
    } catch (...) {
        m_search.setCurrentPage(shown);
        ShowPageButtons();
        throw;
    }
}

void TFMain::BtnFirstPageClick() {
    ShowOtherPage([this] { m_search.FirstPage(); });
}

void TFMain::BtnPriorPageClick() {
    ShowOtherPage([this] { m_search.PriorPage(); });
}

void TFMain::BtnNextPageClick() {
    ShowOtherPage([this] { m_search.NextPage(); });
}

void TFMain::BtnLastPageClick() {
    ShowOtherPage([this] { m_search.LastPage(EditRighePerPagina->value()); });
}
