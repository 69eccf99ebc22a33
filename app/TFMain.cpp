#include "app/TFMain.h"

#include "data/ErrorTranslation.h"
#include "data/InputText.h"
#include "data/ProgramValues.h"
#include "forms/ArticleGrid.h"
#include "forms/CartPanel.h"
#include "forms/ElidedLabel.h"
#include "forms/NoticeDisplay.h"
#include "forms/ScreenPaint.h"
#include "forms/SearchDialog.h"
#include "forms/StatementBoxes.h"
#include "forms/UserActions.h"
#include "forms/WaitWindow.h"
#include "shop/ArticleTableModel.h"
#include "shop/ProgramUpdate.h"

#include <QAbstractButton>
#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

const QString kSection = u"FMain"_s;
// The widest screen on which the cart panel starts hidden until the user shows it.
constexpr int kCartPanelScreenWidth = 1280;

QFrame* panel(const QString& name, QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(name);
    return frame;
}

QLabel* label(const QString& name, const QString& caption, QWidget* parent) {
    auto* l = new QLabel(caption, parent);
    l->setObjectName(name);
    return l;
}

// A label that a narrow window may cut short: the control beside it, or its hint, says the same.
QLabel* elidedLabel(const QString& name, const QString& caption, QWidget* parent) {
    auto* l = new ElidedLabel(caption, parent);
    l->setObjectName(name);
    return l;
}

// Font sizes in pixels: the bars have fixed heights in pixels, 42 on top and 24 below.
QFont designFont(const QString& family, int pixels, bool bold = false) {
    QFont f(family);
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

void setColours(QWidget* widget, const QColor& background, const QColor& text) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::WindowText, text);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

} // namespace

TFMain::TFMain(ShopSession& session, QWidget* parent)
    : TFormZub(u"FMain"_s, parent), m_actions(*this), m_session(session) {
    m_session.setView(this);
    setWindowTitle(kApplicationTitle);
    setWindowFlags(Qt::Window | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    // On a laptop the grid needs the whole screen to show the quantity and the cart.
    setFirstShownMaximizedUpTo(1366);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    buildTopBar();
    buildArticleArea();
    buildStatusBar();
    connectActions();
    layout->addWidget(Panel1);
    layout->addWidget(PanelMain, 1);
    // Holds the status bar at the bottom while the article area is hidden.
    layout->addStretch(0);
    layout->addWidget(PanelStatus);

    TimerStart = new QTimer(this);
    TimerStart->setObjectName(u"TimerStart"_s);
    TimerStart->setInterval(10);
    TimerStart->setSingleShot(true);
    ConnectOperation(TimerStart, &QTimer::timeout, this, &TFMain::TimerStartTimer);

    FormCreate();
}

ShopPlaces TFMain::ProgramPlaces() {
    return ShopPlaces::InFolder(ProgramSettings(),
                                QDir(QCoreApplication::applicationDirPath()).absolutePath() + u'/');
}

TFMain::~TFMain() {
    // The grid keeps the session's model, which outlives the window: the base window stores the
    // column widths it names as the window goes.
    m_session.setView(nullptr);
}

void TFMain::buildTopBar() {
    Panel1 = panel(u"Panel1"_s, this);
    Panel1->setFixedHeight(42);
    Panel1->setFont(designFont(u"Arial"_s, 16));
    auto* bar = new QHBoxLayout(Panel1);
    bar->setContentsMargins(4, 2, 4, 2);

    PanelCliente = panel(u"PanelCliente"_s, Panel1);
    auto* identity = new QHBoxLayout(PanelCliente);
    identity->setContentsMargins(0, 0, 0, 0);
    EditIDCliente = new QLineEdit(PanelCliente);
    EditIDCliente->setObjectName(u"EditIDCliente"_s);
    EditIDCliente->setToolTip(u"ID del Cliente (obbligatorio)"_s);
    EditIDCliente->setFixedWidth(90);
    EditIdAgente = new QLineEdit(PanelCliente);
    EditIdAgente->setObjectName(u"EditIdAgente"_s);
    EditIdAgente->setFixedWidth(70);
    LimitStatementBox(EditIDCliente, InputWidth::Id);
    LimitStatementBox(EditIdAgente, InputWidth::Id);
    identity->addWidget(label(u"LabelCliente"_s, u"Cliente"_s, PanelCliente));
    identity->addWidget(EditIDCliente);
    identity->addWidget(label(u"LabelAgente"_s, u"Agente"_s, PanelCliente));
    identity->addWidget(EditIdAgente);

    PanelPassword = panel(u"PanelPassword"_s, Panel1);
    auto* signIn = new QHBoxLayout(PanelPassword);
    signIn->setContentsMargins(8, 0, 0, 0);
    EditPassword = new QLineEdit(PanelPassword);
    EditPassword->setObjectName(u"EditPassword"_s);
    EditPassword->setEchoMode(QLineEdit::Password);
    EditPassword->setToolTip(u"Se indicato l'agente la password si riferisce all'Agente "
                             u"altrimenti al Cliente"_s);
    EditPassword->setFixedWidth(140);
    LimitStatementBox(EditPassword, InputWidth::Password);
    QToolButton* confirm = showAction(MainCommand::Conferma, u"BtnConferma"_s, PanelPassword);
    confirm->setToolButtonStyle(Qt::ToolButtonTextOnly);
    confirm->setFocusPolicy(Qt::StrongFocus);
    signIn->addWidget(label(u"LabelPassword"_s, u"Password"_s, PanelPassword));
    signIn->addWidget(EditPassword);
    signIn->addWidget(confirm);
    // Only a change the user makes to an ID's text counts, typed or pasted: not a key that moves
    // the cursor, not Shift or Tab, not the release of the Enter that closed a message.
    ConnectReaction(EditIDCliente, &QLineEdit::textEdited, this, &TFMain::EditIDClienteKeyUp);
    ConnectReaction(EditIdAgente, &QLineEdit::textEdited, this, &TFMain::EditIDClienteKeyUp);

    buildToolbar();

    bar->addWidget(PanelCliente);
    bar->addWidget(PanelPassword);
    bar->addWidget(PanelToolbar, 1);
    bar->addStretch();
    // Outside the toolbar, so that the servers can be set before anybody signs in.
    bar->addWidget(
        toolbarButton(MainCommand::ImpostazioniServer, u"BtnImpostazioniServer"_s, Panel1));
}

QToolButton* TFMain::showAction(MainCommand command, const QString& name, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setDefaultAction(&m_actions[command]);
    return button;
}

QToolButton* TFMain::toolbarButton(MainCommand command, const QString& name, QWidget* parent) {
    // The picture on a square button that a click gives the focus, so that Enter presses it again.
    QToolButton* button = showAction(command, name, parent);
    button->setIconSize(QSize(24, 24));
    button->setFixedSize(34, 34);
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

void TFMain::connectActions() {
    const auto connectTo = [this](MainCommand command, void (TFMain::*handler)()) {
        ConnectAction(&m_actions[command], &QAction::triggered, this, handler);
    };
    const auto startFrom = [this](MainCommand command, QCoro::Task<void> (TFMain::*handler)()) {
        ConnectOperation(&m_actions[command], &QAction::triggered, this, handler);
    };
    // The commands that go straight to the session's operation, with what the window's controls
    // hold when the command starts.
    const auto command = [this](MainCommand which, auto operation) {
        ConnectCommand(&m_actions[which], &QAction::triggered, this, operation);
    };
    command(MainCommand::Conferma, [this] { return m_session.confirm(EnteredCredentials()); });
    command(MainCommand::FirstPage, [this] { return m_session.firstPage(); });
    command(MainCommand::PriorPage, [this] { return m_session.priorPage(); });
    command(MainCommand::NextPage, [this] { return m_session.nextPage(); });
    command(MainCommand::LastPage, [this] { return m_session.lastPage(); });
    command(MainCommand::Ricerca, [this] { return m_session.search(EnteredCredentials()); });
    startFrom(MainCommand::Storico, &TFMain::BtnStoricoClick);
    startFrom(MainCommand::ConfermaOrdine, &TFMain::BtnConfermaOrdineClick);
    command(MainCommand::AnnullaCarrello, [this] { return m_session.cancelCart(); });
    command(MainCommand::ConfermaCarrello,
            [this] { return m_session.confirmCart(EnteredCredentials()); });
    connectTo(MainCommand::Chiudi, &TFMain::BtnChiudiClick);
    command(MainCommand::ImpostazioniServer, [this] { return m_session.editServerSettings(); });
    connectTo(MainCommand::OrdineRapido, &TFMain::ActOrdineRapidoExecute);
    // The star is for the grid's current row.
    command(MainCommand::Preferito,
            [this] { return m_session.toggleFavourite(DbGrid->currentIndex().row()); });
    command(MainCommand::Preferiti,
            [this] { return m_session.showFavourites(EnteredCredentials()); });
    command(MainCommand::Abituali, [this] { return m_session.showRegulars(EnteredCredentials()); });
    startFrom(MainCommand::Carrello, &TFMain::BtnCarrelloClick);
}

void TFMain::buildToolbar() {
    PanelToolbar = panel(u"PanelToolbar"_s, Panel1);
    PanelToolbar->setFont(designFont(u"Arial"_s, 12));
    auto* tools = new QHBoxLayout(PanelToolbar);
    tools->setContentsMargins(8, 0, 0, 0);
    tools->setSpacing(2);

    const auto button = [this](MainCommand command, const QString& name) {
        return toolbarButton(command, name, PanelToolbar);
    };
    const auto spacer = [this](const QString& name) {
        // The gaps between the groups of buttons narrow before a caption is cut.
        QFrame* s = panel(name, PanelToolbar);
        s->setMinimumWidth(4);
        s->setMaximumWidth(12);
        return s;
    };

    EditRighePerPagina = new QSpinBox(PanelToolbar);
    EditRighePerPagina->setObjectName(u"EditRighePerPagina"_s);
    EditRighePerPagina->setRange(5, 100);
    EditRighePerPagina->setValue(10);
    EditRighePerPagina->setToolTip(u"Righe per pagina"_s);
    // A page load takes the rows per page shown at that moment.
    connect(EditRighePerPagina, &QSpinBox::valueChanged, this,
            [this](int rows) { m_session.setRowsPerPage(rows); });
    TrackBar = new QSlider(Qt::Horizontal, PanelToolbar);
    TrackBar->setObjectName(u"TrackBar"_s);
    TrackBar->setRange(2, 17);
    TrackBar->setValue(10);
    // A laptop's narrow window shortens the track before it cuts anything else.
    TrackBar->setMinimumWidth(44);
    TrackBar->setMaximumWidth(120);
    TrackBar->setToolTip(u"Imposta l'altezza della riga (riga più alta=immagine più grande)"_s);
    // The cream track.
    TrackBar->setStyleSheet(u"QSlider::groove:horizontal { background: rgb(255, 251, 240); "
                            u"height: 6px; }"
                            u"QSlider::handle:horizontal { background: palette(button); "
                            u"border: 1px solid palette(mid); width: 10px; margin: -5px 0; }"_s);

    cxDBNavigator1 = new RowNavigator(PanelToolbar);
    tools->addWidget(cxDBNavigator1);
    tools->addSpacing(8);
    tools->addWidget(button(MainCommand::FirstPage, u"BtnFirstPage"_s));
    tools->addWidget(button(MainCommand::PriorPage, u"BtnPriorPage"_s));
    tools->addWidget(button(MainCommand::NextPage, u"BtnNextPage"_s));
    tools->addWidget(button(MainCommand::LastPage, u"BtnLastPage"_s));
    tools->addWidget(spacer(u"Panel_1"_s));
    tools->addWidget(button(MainCommand::Ricerca, u"BtnRicerca"_s));
    tools->addWidget(spacer(u"Panel_2"_s));
    tools->addWidget(button(MainCommand::AnnullaCarrello, u"BtnAnnullaCarrello"_s));
    tools->addWidget(button(MainCommand::ConfermaCarrello, u"BtnConfermaCarrello"_s));
    tools->addWidget(button(MainCommand::Storico, u"BtnStorico"_s));
    tools->addWidget(button(MainCommand::ConfermaOrdine, u"BtnConfermaOrdine"_s));
    tools->addWidget(spacer(u"Panel4"_s));
    tools->addWidget(button(MainCommand::Chiudi, u"BtnChiudi"_s));
    tools->addSpacing(2);
    tools->addWidget(elidedLabel(u"LabelRighePerPagina"_s, u"Righe per pagina"_s, PanelToolbar));
    tools->addWidget(EditRighePerPagina);
    tools->addSpacing(2);
    tools->addWidget(elidedLabel(u"LabelAltezzaRiga"_s, u"Altezza riga"_s, PanelToolbar));
    tools->addWidget(TrackBar);
    tools->addStretch();
}

void TFMain::buildArticleArea() {
    PanelMain = panel(u"PanelMain"_s, this);
    auto* area = new QVBoxLayout(PanelMain);
    area->setContentsMargins(0, 0, 0, 0);
    area->setSpacing(0);
    PanelTitolo = label(u"PanelTitolo"_s, u"LISTA DEGLI ARTICOLI SELEZIONATI"_s, PanelMain);
    PanelTitolo->setAlignment(Qt::AlignCenter);
    PanelTitolo->setFont(designFont(u"Tahoma"_s, 19, true));
    SetTitle(PanelTitolo->text(), QColor(0, 128, 0));
    DbGrid = new ArticleGrid(PanelMain);
    // The model is in place before the window's creation loads the stored column widths.
    DbGrid->setModel(&m_session.model());
    cxDBNavigator1->setGrid(DbGrid);
    ConnectCommand(DbGrid, &ArticleGrid::cellClicked, this, [this](ArticleColumn column, int row) {
        return m_session.cellClicked(column, row);
    });
    ConnectCommand(DbGrid, &ArticleGrid::sortRequested, this,
                   [this](ArticleColumn column) { return m_session.sortBy(column); });
    connect(TrackBar, &QSlider::valueChanged, DbGrid, &ArticleGrid::TrackBarPropertiesChange);
    // The document the last order wrote, until the next search or review: at the right of the
    // title, where it takes no room from the status bar.
    LabelOrdineInviato = label(u"LabelOrdineInviato"_s, QString(), PanelTitolo);
    LabelOrdineInviato->setFont(designFont(u"Tahoma"_s, 13, true));
    auto* title = new QHBoxLayout(PanelTitolo);
    title->setContentsMargins(6, 0, 6, 0);
    title->addStretch();
    title->addWidget(LabelOrdineInviato);
    // The cart at the right of the grid, under the title of both.
    PanelCarrello = new CartPanel(PanelMain);
    ConnectCommand(PanelCarrello, &CartPanel::takeOutRequested, this,
                   [this](qint64 idArtDep) { return m_session.takeOutUnavailable(idArtDep); });
    auto* articles = new QHBoxLayout;
    articles->setContentsMargins(0, 0, 0, 0);
    articles->setSpacing(2);
    articles->addWidget(DbGrid, 1);
    articles->addWidget(PanelCarrello);
    area->addWidget(buildQuickBar());
    area->addWidget(PanelTitolo);
    area->addLayout(articles, 1);
}

QFrame* TFMain::buildQuickBar() {
    // Under the toolbar, once signed in: what a day's ordering reaches without a search.
    PanelRapido = panel(u"PanelRapido"_s, PanelMain);
    PanelRapido->setFixedHeight(32);
    PanelRapido->setFont(designFont(u"Arial"_s, 13));
    auto* quick = new QHBoxLayout(PanelRapido);
    quick->setContentsMargins(4, 2, 4, 2);
    quick->setSpacing(6);
    buildQuickOrderBox(*quick);
    buildFavouriteButtons(*quick);
    quick->addStretch();
    QToolButton* cart = showAction(MainCommand::Carrello, u"BtnCarrello"_s, PanelRapido);
    // Pressed in while the panel shows, in the green of the grid's header.
    cart->setStyleSheet(u"QToolButton:checked { background: rgb(192, 220, 192); "
                        u"border: 1px solid palette(mid); border-radius: 2px; "
                        u"padding: 2px 6px; }"_s);
    quick->addWidget(cart);
    return PanelRapido;
}

void TFMain::buildStatusBar() {
    PanelStatus = panel(u"PanelStatus"_s, this);
    PanelStatus->setFixedHeight(24);
    PanelStatus->setFont(designFont(u"Tahoma"_s, 16, true));
    setColours(PanelStatus, palette().color(QPalette::Window), QColor(255, 0, 0));
    auto* status = new QHBoxLayout(PanelStatus);
    status->setContentsMargins(6, 0, 6, 0);
    status->setSpacing(12);
    LabelCountRec = label(u"LabelCountRec"_s, QString(), PanelStatus);
    LabelCountPag = label(u"LabelCountPag"_s, QString(), PanelStatus);
    // The review's taxable amount and VAT before its total, in the total's colour.
    LabelImponibile = label(u"LabelImponibile"_s, QString(), PanelStatus);
    LabelIva = label(u"LabelIva"_s, QString(), PanelStatus);
    LabelImportoTotale = label(u"LabelImportoTotale"_s, u"Importo totale"_s, PanelStatus);
    for (QLabel* figure : {LabelImponibile, LabelIva, LabelImportoTotale})
        setColours(figure, palette().color(QPalette::Window), QColor(0, 0, 255));
    buildLegend();
    // The note is what a narrow window cuts first: it takes only the room the counts, the total
    // and the legend leave, at the right beside the legend.
    Label6 = elidedLabel(u"Label6"_s,
                         u"(*)Per alcuni articoli il prezzo dipende dalla quantità acquistata"_s,
                         PanelStatus);
    Label6->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    Label6->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The note of the price caption's "(*)": navy, italic Times New Roman.
    QFont note = designFont(u"Times New Roman"_s, 16);
    note.setItalic(true);
    Label6->setFont(note);
    setColours(Label6, palette().color(QPalette::Window), QColor(0, 0, 128));
    status->addWidget(LabelCountRec);
    status->addWidget(LabelCountPag);
    status->addWidget(LabelImponibile);
    status->addWidget(LabelIva);
    status->addWidget(LabelImportoTotale);
    status->addWidget(Label6, 1);
    status->addWidget(PanelLegenda);
}

void TFMain::buildLegend() {
    // What the rows' colours mean: a swatch of each colour with its name.
    PanelLegenda = panel(u"PanelLegenda"_s, PanelStatus);
    PanelLegenda->setToolTip(AvailabilityLegendText());
    QFont font = designFont(u"Tahoma"_s, 11, true);
    auto* legend = new QHBoxLayout(PanelLegenda);
    legend->setContentsMargins(0, 0, 0, 0);
    legend->setSpacing(2);
    for (const AvailabilityMeaning& entry : AvailabilityLegend()) {
        // The legend's words give way once the note is gone; its hint keeps them all.
        QLabel* swatch = elidedLabel(QString(), entry.label, PanelLegenda);
        swatch->setFont(font);
        swatch->setContentsMargins(4, 1, 4, 1);
        setColours(swatch, entry.color, Qt::black);
        legend->addWidget(swatch);
    }
}

void TFMain::FormCreate() {
    TFormZub::FormCreate();

    // The sign-in layout: the article area waits for the first search.
    PanelToolbar->hide();
    PanelMain->hide();
    LabelCountRec->hide();
    LabelCountPag->hide();
    LabelImponibile->hide();
    LabelIva->hide();
    LabelImportoTotale->hide();
    LabelOrdineInviato->hide();
    // The rows take the track bar's height from the start; a stored value applies it again.
    DbGrid->TrackBarPropertiesChange(TrackBar->value());
}

void TFMain::FormShow() {
    TFormZub::FormShow();
    setWindowTitle(windowTitle() + u" - "_s + CaptionVersionText());
    // The rest waits until the window is on the screen, so that the user sees it while the brands
    // load and behind the notices. It is the window's first user action: no other starts inside
    // it, and its waits stop like any other.
    QTimer::singleShot(0, this,
                       [this] { RunUserOperation(*this, [this] { return AfterShow(); }); });
}

QCoro::Task<void> TFMain::AfterShow() {
    QDir::setCurrent(m_session.places().exeDir);
    ProgramUpdate::PrepareFolder(m_session.places().updateDir);
    Q_EMIT Started();

    // The stored settings reach the controls before anything below can fail or let a close
    // through (the paint, the wait window), so that the close never writes the controls' empty
    // credentials and defaults over them.
    LoadSettings();
    // The window may go while the start waits (the program ends): after each wait the start looks
    // whether it is still there and ends without touching it when not.
    const QPointer<TFMain> self = this;
    co_await m_session.showCartPanel(m_actions[MainCommand::Carrello].isChecked());
    if (!self)
        co_return;

    // The brands of a large catalogue take a while: the window is on the screen first.
    co_await PaintOnScreen(*this, 1000);
    if (!self)
        co_return;
    const bool started = co_await m_session.start();
    if (!self || !started)
        co_return;

    if (EditIDCliente->text().trimmed().isEmpty() || EditPassword->text().trimmed().isEmpty()) {
        co_await TellInfo(u"Inserire IdCliente e Password forniti da QUELLAN"_s);
        if (!self)
            co_return;
    }

    TimerStart->start();

    // A notes column stored wider than the window can show comes back at a readable width.
    const int notes = ArticleTableModel::indexOf(ArticleColumn::Note);
    if (DbGrid->columnWidth(notes) > 700)
        DbGrid->setColumnWidth(notes, 300);
}

void TFMain::LoadSettings() {
    TrackBar->setValue(SettingsIni->ReadInteger(kSection, u"AltezzaRiga"_s, 5));
    EditRighePerPagina->setValue(SettingsIni->ReadInteger(kSection, u"RighePerPagina"_s, 10));
    EditIDCliente->setText(SettingsIni->ReadString(kSection, u"IdCliente"_s, QString()));
    EditPassword->setText(SettingsIni->ReadString(kSection, u"Password"_s, QString()));
    // Beside the grid the cart takes room that a screen up to 1280 pixels wide leaves to the
    // quantity and the cart columns: there it waits for Ctrl+K. The session learns it as part of
    // the start, before anyone signs in.
    const bool wide = screen() && screen()->geometry().width() > kCartPanelScreenWidth;
    const bool cartShown =
        SettingsIni->ReadInteger(kSection, u"CarrelloVisibile"_s, wide ? 1 : 0) != 0;
    m_actions[MainCommand::Carrello].setChecked(cartShown);
    PanelCarrello->setVisible(cartShown);
}

void TFMain::FormClose() {
    SettingsIni->WriteInteger(kSection, u"AltezzaRiga"_s, TrackBar->value());
    SettingsIni->WriteInteger(kSection, u"RighePerPagina"_s, EditRighePerPagina->value());
    SettingsIni->WriteInteger(kSection, u"CarrelloVisibile"_s,
                              m_actions[MainCommand::Carrello].isChecked() ? 1 : 0);
    // A value the settings give already is not written again: the user's file does not take a
    // key of the system's over for nothing.
    const auto store = [this](const QString& key, const QString& value) {
        if (SettingsIni->ReadString(kSection, key, QString()) != value)
            SettingsIni->WriteString(kSection, key, value);
    };
    if (const auto stored = m_session.account().signInToStore(EnteredCredentials())) {
        store(u"IdCliente"_s, stored->idCliente);
        if (stored->password)
            store(u"Password"_s, *stored->password);
    }
    m_session.close();
}

Credentials TFMain::EnteredCredentials() const {
    return {EditIDCliente->text(), EditIdAgente->text(), EditPassword->text()};
}

void TFMain::closeEvent(QCloseEvent* event) {
    // The closing's own waits (the connections' goodbyes) take no keys either: nothing may start
    // while the window goes.
    RunAsPartOfUserAction(*this, [this] { FormClose(); });
    TFormZub::closeEvent(event);
}

void TFMain::FormKeyDown(QKeyEvent& event) {
    // Only Shift+Esc closes the main window; plain Esc and the F12 keys do nothing here.
    if (event.key() == Qt::Key_Escape && event.modifiers().testFlag(Qt::ShiftModifier)) {
        event.accept();
        close();
        return;
    }
    // Enter that no control took shows the page at the rows per page typed, or orders the code of
    // the quick order's box, or presses the focused button, or else the button of the visible
    // panel: Conferma while signing in, Ricerca after.
    if ((event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter) &&
        !event.modifiers().testAnyFlags(Qt::ShiftModifier | Qt::ControlModifier |
                                        Qt::AltModifier)) {
        event.accept();
        QWidget* focus = focusWidget();
        if (focus && (focus == EditRighePerPagina || EditRighePerPagina->isAncestorOf(focus)))
            RunUserOperation(*this, [this] { return m_session.showRowsPerPage(); });
        else if (focus == EditOrdineRapido)
            RunUserOperation(*this, [this] {
                return m_session.quickOrder(EnteredCredentials(), EditOrdineRapido->text());
            });
        else if (auto* focused = qobject_cast<QAbstractButton*>(focus))
            focused->click();
        else
            m_actions[PanelPassword->isHidden() ? MainCommand::Ricerca : MainCommand::Conferma]
                .trigger();
    }
}

void TFMain::BtnChiudiClick() {
    close();
}

// The session's notices go to the program's display, as the window's own do.
QCoro::Task<bool> TFMain::notify(NoticeKind kind, QString text) {
    const bool yes = co_await ShownNotices().notify(kind, text);
    co_return yes;
}

void TFMain::copyForUser(const QString& text) {
    ShownNotices().copyForUser(text);
}

void TFMain::longWaitBegins(bool stoppable) {
    m_waitStopOffer.longWaitBegins(stoppable);
}

void TFMain::longWaitEnds() {
    m_waitStopOffer.longWaitEnds();
}

UpdateProgress* TFMain::updateProgress() {
    return &m_updateProgress;
}

void TFMain::SetTitle(const QString& caption, const QColor& background, const QColor& text) {
    PanelTitolo->setText(caption);
    setColours(PanelTitolo, background, text);
}
