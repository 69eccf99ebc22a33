#pragma once

#include "data/CentralDatabase.h"
#include "data/DataSet.h"
#include "data/DepotDatabase.h"
#include "data/Queries.h"
#include "data/ServerSettings.h"
#include "forms/Form_Zub.h"

#include <exception>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QSpinBox;
class ArticleGrid;
class ArticleTableModel;
class RowNavigator;
class QTimer;

// The program's main window. It owns everything that lives for the run: the two connections with
// their queries, the grid and the toolbar, and the state of the signed-in user and the search.
// Every business action is one of its handlers, each group in a file of its own.
class TFMain : public TFormZub {
    Q_OBJECT

public:
    explicit TFMain(QWidget* parent = nullptr);
    ~TFMain() override;

    // State of the signed-in user and of the current search.
    QString ExeDir; // with a trailing separator
    QString SearchWhere;
    QString SearchOrder;
    qint32 ArticleCount = 0;
    quint16 CurrentPage = 0;
    quint16 PageCount = 0;
    bool CartMode = false;
    qint64 IdCliLib = 0;
    qint64 IdCliente = 0;
    qint64 IdAgente = 0;
    bool Downloading = false;

    // Top bar: customer identity, sign-in and toolbar.
    QFrame* Panel1 = nullptr;
    QFrame* PanelCliente = nullptr;
    QLineEdit* EditIDCliente = nullptr;
    QLineEdit* EditIdAgente = nullptr;
    QFrame* PanelPassword = nullptr;
    QLineEdit* EditPassword = nullptr;
    QPushButton* BtnConferma = nullptr;
    QFrame* PanelToolbar = nullptr;
    RowNavigator* cxDBNavigator1 = nullptr;
    QPushButton* BtnFirstPage = nullptr;
    QPushButton* BtnPriorPage = nullptr;
    QPushButton* BtnNextPage = nullptr;
    QPushButton* BtnLastPage = nullptr;
    QPushButton* BtnRicerca = nullptr;
    QPushButton* BtnAnnullaCarrello = nullptr;
    QPushButton* BtnConfermaCarrello = nullptr;
    QPushButton* BtnChiudi = nullptr;
    QSpinBox* EditRighePerPagina = nullptr;
    QSlider* TrackBar = nullptr;

    // Article area and status bar.
    QFrame* PanelMain = nullptr;
    QLabel* PanelTitolo = nullptr;
    ArticleGrid* DbGrid = nullptr;
    ArticleTableModel* DsArtGen = nullptr; // shows QArtGen, or MDArtGen while the cart is reviewed
    QFrame* PanelStatus = nullptr;
    QLabel* LabelCountRec = nullptr;
    QLabel* LabelCountPag = nullptr;
    QLabel* LabelImportoTotale = nullptr;
    QLabel* Label6 = nullptr;

    // The central database with its scratch and page queries, the depot database with its read
    // query and command, the review table.
    CentralDatabase DbTravilo;
    CentralQuery QSrv{DbTravilo};
    CentralQuery QArtGen{DbTravilo};
    DepotDatabase DbDep;
    DepotQuery QDep{DbDep};
    DepotCommand SqlDep{DbDep};
    DataSet MDArtGen;

    QTimer* TimerStart = nullptr;

    // Shows an error that no handler caught, then drops the connections; the next statement
    // connects again.
    void AppErrorHandler(const std::exception& error);

    void BtnChiudiClick();
    void TimerStartTimer();

    // Sign-in: the credentials are checked again at the start of every search.
    void BtnConfermaClick();
    bool SignInCheck();
    void EditIDClienteKeyUp(const QKeyEvent& event);

    // Search and paging.
    void BtnRicercaClick();
    void LoadPage();
    void BtnFirstPageClick();
    void BtnPriorPageClick();
    void BtnNextPageClick();
    void BtnLastPageClick();
    // The grid shows the review table between these two; the live page query otherwise.
    void BeginReview();
    void EndReview();

protected:
    void FormCreate() override;
    void FormShow() override;
    void FormKeyDown(QKeyEvent& event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildTopBar();
    void buildToolbar();
    void buildArticleArea();
    void buildStatusBar();
    void AfterShow();
    void FormClose();
    bool eventFilter(QObject* watched, QEvent* event) override;

    bool CustomerCheck();
    bool AgentCheck();
    void ShowSignInLayout();
    void ShowWorkingLayout();
    void SetTitle(const QString& caption, const QColor& background);

    // The grid's side of a page load, a search and a sign-in.
    void PageLoaded();
    void PostPendingGridEdit();
    void SetFreeGiftColumnVisible(bool visible);

    ServerSettings m_servers;
};

// The main window while it exists.
extern TFMain* FMain;
