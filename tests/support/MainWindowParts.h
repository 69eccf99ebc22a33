#pragma once

#include "forms/ArticleGrid.h"
#include "forms/UserActions.h"
#include "shop/ArticleTableModel.h"

#include <QAbstractButton>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QSlider>
#include <QSpinBox>
#include <QString>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <stdexcept>

// The main window's parts, found by their object names as a person finds them on the screen.

// Waits for the operation that the last click or key started in `window` to end, as the window
// shows by taking input again; false when it has not ended within a minute.
inline bool OperationEnds(const QWidget& window) {
    return QTest::qWaitFor([&window] { return !UserActionRunning(window); }, 60'000);
}

// The editor of the grid's cell being edited, none while no cell is: an editor just closed may
// still be there, hidden, until the event loop deletes it.
inline QLineEdit* CellEditor(const ArticleGrid& grid) {
    for (QLineEdit* editor : grid.viewport()->findChildren<QLineEdit*>())
        if (editor->isVisible())
            return editor;
    return nullptr;
}

template <typename Part>
Part* mainWindowPart(const QWidget& window, const char* name) {
    Part* part = window.findChild<Part*>(QString::fromLatin1(name));
    if (!part)
        throw std::runtime_error(std::string("the main window has no part ") + name);
    return part;
}

#define QUELLAN_MAIN_WINDOW_PART(Type, Name)                                                       \
    inline Type* Name(const QWidget& window) {                                                     \
        return mainWindowPart<Type>(window, #Name);                                                \
    }

QUELLAN_MAIN_WINDOW_PART(QFrame, PanelCliente)
QUELLAN_MAIN_WINDOW_PART(QLineEdit, EditIDCliente)
QUELLAN_MAIN_WINDOW_PART(QLineEdit, EditIdAgente)
QUELLAN_MAIN_WINDOW_PART(QFrame, PanelPassword)
QUELLAN_MAIN_WINDOW_PART(QLineEdit, EditPassword)
QUELLAN_MAIN_WINDOW_PART(QAbstractButton, BtnConferma)
QUELLAN_MAIN_WINDOW_PART(QFrame, PanelToolbar)
QUELLAN_MAIN_WINDOW_PART(QAbstractButton, BtnFirstPage)
QUELLAN_MAIN_WINDOW_PART(QAbstractButton, BtnPriorPage)
QUELLAN_MAIN_WINDOW_PART(QAbstractButton, BtnNextPage)
QUELLAN_MAIN_WINDOW_PART(QAbstractButton, BtnLastPage)
QUELLAN_MAIN_WINDOW_PART(QAbstractButton, BtnRicerca)
QUELLAN_MAIN_WINDOW_PART(QAbstractButton, BtnAnnullaCarrello)
QUELLAN_MAIN_WINDOW_PART(QAbstractButton, BtnConfermaCarrello)
QUELLAN_MAIN_WINDOW_PART(QAbstractButton, BtnChiudi)
QUELLAN_MAIN_WINDOW_PART(QSpinBox, EditRighePerPagina)
QUELLAN_MAIN_WINDOW_PART(QSlider, TrackBar)
QUELLAN_MAIN_WINDOW_PART(QFrame, PanelMain)
QUELLAN_MAIN_WINDOW_PART(QLabel, PanelTitolo)
QUELLAN_MAIN_WINDOW_PART(ArticleGrid, DbGrid)
QUELLAN_MAIN_WINDOW_PART(QLabel, LabelCountRec)
QUELLAN_MAIN_WINDOW_PART(QLabel, LabelCountPag)
QUELLAN_MAIN_WINDOW_PART(QLabel, LabelImportoTotale)
QUELLAN_MAIN_WINDOW_PART(QLabel, LabelOrdineInviato)
QUELLAN_MAIN_WINDOW_PART(QFrame, PanelLegenda)
QUELLAN_MAIN_WINDOW_PART(QTimer, TimerStart)

#undef QUELLAN_MAIN_WINDOW_PART

// What the grid shows: the page query, or the review table while the cart is reviewed.
inline ArticleTableModel* DsArtGen(const QWidget& window) {
    ArticleTableModel* model = DbGrid(window)->articleModel();
    if (!model)
        throw std::runtime_error("the main window's grid has no model");
    return model;
}
// The page query and the review table, as the grid's model shows them.
inline DataSet& pageQuery(const QWidget& window) {
    return *DsArtGen(window)->pageQuery();
}
inline DataSet& reviewTable(const QWidget& window) {
    return *DsArtGen(window)->reviewTable();
}
// The ID Dep. of the articles the page shows, in the grid's order.
inline QList<qint64> shownArticles(const QWidget& window) {
    const DataSet& page = pageQuery(window);
    QList<qint64> articles;
    for (qsizetype row = 0; row < page.recordCount(); ++row)
        articles << page.row(row).at(page.fieldIndex(QStringLiteral("IDARTDEP"))).toLongLong();
    return articles;
}
