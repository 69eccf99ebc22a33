#pragma once

#include "app/MainActions.h"
#include "forms/BaseWindow.h"
#include "forms/UpdateProgressWindow.h"
#include "forms/WaitWindow.h"
#include "shop/ShopSession.h"

#include <QColor>

#include <exception>
#include <memory>

class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QSlider;
class QSpinBox;
class QToolButton;
class ArticleGrid;
class CartPanel;
class TFSelArtGen;
class RowNavigator;
class QTimer;

// The program's main window: the widgets, which render the shop session. What the user does runs
// in the session: a command starts its operation with what the controls hold, and the session has
// the window render what came of it. Tests find the widgets by their object names.
class TFMain : public TFormZub, private ShopView {
    Q_OBJECT

public:
    // Shows `session`, which outlives the window.
    explicit TFMain(ShopSession& session, QWidget* parent = nullptr);
    // The places of the program's session: the settings file beside the program, the program's
    // folder, its folder "Update" and the ordered-cart file of this computer's user.
    static ShopPlaces ProgramPlaces();
    ~TFMain() override;

Q_SIGNALS:
    // The window is on the screen and starts its work: the settings, the servers, the sign-in.
    void Started();

protected:
    void FormCreate() override;
    void FormShow() override;
    void FormKeyDown(QKeyEvent& event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildTopBar();
    void buildToolbar();
    void buildArticleArea();
    QFrame* buildQuickBar();
    QToolButton* showAction(MainCommand command, const QString& name, QWidget* parent);
    QToolButton* toolbarButton(MainCommand command, const QString& name, QWidget* parent);
    void connectActions();
    void buildQuickOrderBox(QHBoxLayout& bar);
    void showQuickOrder(const QString& code);
    void buildFavouriteButtons(QHBoxLayout& bar);
    void buildStatusBar();
    void buildLegend();
    QCoro::Task<void> AfterShow();
    void LoadSettings();
    void FormClose();
    Credentials EnteredCredentials() const;

private Q_SLOTS:
    // The handlers of what the window does of its own, under the names a test or a person finds
    // them by. The commands that only start an operation of the session are connected straight
    // to it (connectActions, buildArticleArea, FormKeyDown).
    void BtnChiudiClick();
    QCoro::Task<void> TimerStartTimer();
    // A key that changed the text of an ID box: the password belongs to the ID it replaced.
    void EditIDClienteKeyUp();
    // The orders sent for the customer, with "Ordina di nuovo".
    QCoro::Task<void> BtnStoricoClick();
    // The confirmation of the order sent last, to print or save as PDF.
    QCoro::Task<void> BtnConfermaOrdineClick();
    // Ctrl+R: the focus to the quick order's box, its code selected for the next one.
    void ActOrdineRapidoExecute();
    // The cart panel beside the grid, shown or hidden.
    QCoro::Task<void> BtnCarrelloClick();

private:
    // The session's view.
    void render(const ShopState& state, ShopState::Parts changed) override;
    void showWait(const QString& message) override;
    void closeWait() override;
    QCoro::Task<bool> askSearch(SearchCriteria& criteria, QString& searchOrder,
                                SearchShown shown) override;
    void closeSearch() override;
    QCoro::Task<bool> askQuantity(qint32& quantity) override;
    QCoro::Task<bool> askArticleQuantity(QString article, qint32& quantity) override;
    QCoro::Task<bool> askDeliveryDate(QDate& date) override;
    QCoro::Task<bool> askServerSettings() override;
    void emptyIdBoxes(bool customer, bool agent) override;
    void focusCustomer() override;
    void focusArticles() override;
    void longWaitBegins(bool stoppable) override;
    void longWaitEnds() override;
    UpdateProgress* updateProgress() override;
    QCoro::Task<bool> notify(NoticeKind kind, QString text) override;
    void copyForUser(const QString& text) override;
    void ShowTitle(ShopState::Title title);
    void SetTitle(const QString& caption, const QColor& background, const QColor& text = Qt::white);

    // Top bar: customer identity, sign-in and toolbar.
    QFrame* Panel1 = nullptr;
    QFrame* PanelCliente = nullptr;
    QLineEdit* EditIDCliente = nullptr;
    QLineEdit* EditIdAgente = nullptr;
    QFrame* PanelPassword = nullptr;
    QLineEdit* EditPassword = nullptr;
    QFrame* PanelToolbar = nullptr;
    RowNavigator* cxDBNavigator1 = nullptr;
    QSpinBox* EditRighePerPagina = nullptr;
    QSlider* TrackBar = nullptr;

    // Article area and status bar.
    QFrame* PanelMain = nullptr;
    QFrame* PanelRapido = nullptr;
    QLineEdit* EditOrdineRapido = nullptr;
    QLabel* PanelTitolo = nullptr;
    ArticleGrid* DbGrid = nullptr;
    CartPanel* PanelCarrello = nullptr;
    QFrame* PanelStatus = nullptr;
    QLabel* LabelCountRec = nullptr;
    QLabel* LabelCountPag = nullptr;
    QLabel* LabelImponibile = nullptr;
    QLabel* LabelIva = nullptr;
    QLabel* LabelImportoTotale = nullptr;
    QLabel* LabelOrdineInviato = nullptr;
    QFrame* PanelLegenda = nullptr;
    QLabel* Label6 = nullptr;

    QTimer* TimerStart = nullptr;

    // The search dialog, made at the first search and kept for the run with its last criteria.
    std::unique_ptr<TFSelArtGen> FSelArtGen;

    MainActions m_actions;
    UpdateProgressWindow m_updateProgress;
    WaitStopOffer m_waitStopOffer;
    ShopSession& m_session;
};
