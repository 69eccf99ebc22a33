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
    BtnFirstPage->setEnabled(m_search.HasPriorPage());
    BtnPriorPage->setEnabled(m_search.HasPriorPage());
    BtnNextPage->setEnabled(m_search.HasNextPage());
    BtnLastPage->setEnabled(m_search.HasNextPage());
}

void TFMain::LoadPage() {
    ShowPageButtons();
    if (!m_search.hasSearch())
        return;

    const WaitWindowScope wait(kReadingArticles);
    m_search.LookUpCartOwner();
    try {
        const bool found = m_search.OpenPage(EditRighePerPagina->value());
        PageLoaded();

        LabelCountPag->setText(PageText(m_search.CurrentPage(), m_search.PageCount()));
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

void TFMain::BtnFirstPageClick() {
    m_search.FirstPage();
    LoadPage();
}

void TFMain::BtnPriorPageClick() {
    m_search.PriorPage();
    LoadPage();
}

void TFMain::BtnNextPageClick() {
    m_search.NextPage();
    LoadPage();
}

void TFMain::BtnLastPageClick() {
    m_search.LastPage(EditRighePerPagina->value());
    LoadPage();
}
