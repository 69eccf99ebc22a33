#pragma once

#include "cart/CartEntry.h"
#include "cart/CartReview.h"
#include "cart/OrderSubmission.h"
#include "catalogue/ArticleBlobs.h"
#include "catalogue/ArticlePicture.h"
#include "catalogue/ArticleSearch.h"
#include "catalogue/SignIn.h"
#include "data/Databases.h"
#include "data/FtpClient.h"
#include "data/ServerSettings.h"
#include "forms/BaseWindow.h"
#include "forms/UpdateProgressWindow.h"

#include <QColor>

#include <exception>
#include <functional>
#include <memory>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QSpinBox;
class ArticleGrid;
class ArticleTableModel;
class DataSet;
enum class ArticleColumn;
class RowNavigator;
class QTimer;

// The program's main window: the widgets and their wiring. What the user does runs in the flows
// of the core (the sign-in, the search with its pages, the cart and the order); each handler reads
// its controls, calls the flow and shows what came of it.
class TFMain : public TFormZub {
    Q_OBJECT

public:
    explicit TFMain(QWidget* parent = nullptr);
    ~TFMain() override;

    QString ExeDir; // with a trailing separator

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

    QTimer* TimerStart = nullptr;

    // The connections, the flows and their state, for those who look on.
    Databases& databases() noexcept { return m_db; }
    const SignIn& signIn() const noexcept { return m_signIn; }
    const ArticleSearch& search() const noexcept { return m_search; }
    const ArticleBlobs& blobs() const noexcept { return m_blobs; }
    // The one FTP client of the window, for the pictures and the update.
    FtpClient& ftp() noexcept { return FTP; }

    // Shows an error that no handler caught, then drops the connections; the next statement
    // connects again.
    void AppErrorHandler(const std::exception& error);

    void BtnChiudiClick();
    void TimerStartTimer();
    // Offers a newer installer found on the FTP service, downloads it and leaves it to be started
    // once the window has closed.
    void CheckForUpdate();

    // Sign-in: the credentials are checked again at the start of every search.
    void BtnConfermaClick();
    // A key that changed the text of an ID box: the password belongs to the ID it replaced.
    void EditIDClienteKeyUp();

    // Search and paging.
    void BtnRicercaClick();
    void LoadPage();
    void BtnFirstPageClick();
    void BtnPriorPageClick();
    void BtnNextPageClick();
    void BtnLastPageClick();
    // The grid shows the review table between these two; the live page query otherwise.
    // BeginReview copies the page query into the review table; false, after the warning, when
    // the page query is empty.
    bool BeginReview();
    void EndReview();

    // The cart: a click, Enter or Space on a row's cart cell opens the quantity dialog for that
    // row; the first press of the cart-confirm button lists the cart for review, the second
    // sends it as an order; the cart-cancel button empties the cart.
    void DbGridDBTableViewCellClick(ArticleColumn column, int row);
    void BtnConfermaCarrelloClick();
    void BtnAnnullaCarrelloClick();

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
    // Reads the settings file's servers into the connections; false, after the notice that says
    // what to put right, when they cannot be reached from this system.
    bool ApplyServerSettings();
    void LoadBrands();
    void LoadSettings();
    void FormClose();

    bool SignInCheck();
    void ShowSignInLayout();
    void ShowWorkingLayout();
    void SetTitle(const QString& caption, const QColor& background, const QColor& text = Qt::white);
    void ShowListingTitle();
    void ShowPageButtons();
    // The page buttons' work: `move` changes the page number, then the page is loaded; when it
    // cannot be, the number goes back to the page still shown.
    void ShowOtherPage(const std::function<void()>& move);

    // The grid's side of a page load, a search and a sign-in.
    void PageLoaded();
    void PostPendingGridEdit();
    void SetFreeGiftColumnVisible(bool visible);

    // The full-size picture of the article in `row` of the grid, in the system's viewer.
    void ShowArticlePicture(int row);
    void DisconnectFtp() noexcept;

    // The cart's side: the rules and the cart write of a posted page row, and the two presses of
    // the cart-confirm button.
    void CartCellClick(int row);
    void QArtGenBeforePost(const DataSet& row);
    void QArtGenAfterPost(const DataSet& row);
    void ReviewCart();
    void SubmitOrder();

    ServerSettings m_servers;
    bool m_serversApplied = false;
    Databases m_db;
    // The notes and pictures of the rows the grid shows, read when they are first shown.
    ArticleBlobs m_blobs{m_db.DbTravilo};
    FtpClient FTP;
    std::unique_ptr<ArticlePicture> m_picture;
    UpdateProgressWindow m_updateProgress;
    SignIn m_signIn{m_db.QDep};
    ArticleSearch m_search{m_db.QSrv, m_db.QArtGen};
    CartEntry m_cart{m_db.QSrv};
    CartReview m_review{m_db.MDArtGen, m_db.QSrv};
    OrderSubmission m_order{m_db, OrderedCartFile::DefaultPath()};
};

// The main window while it exists.
extern TFMain* FMain;
