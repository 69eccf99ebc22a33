#include "app/TFMain.h"
#include "data/InputText.h"
#include "forms/ElidedLabel.h"
#include "forms/InputQuantita.h"
#include "forms/StatementBoxes.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QLineEdit>
#include <QShortcut>

using namespace Qt::StringLiterals;

namespace {

const QString kQuickOrderShortcut = u"Ctrl+R"_s;

} // namespace

void TFMain::buildQuickOrderBox(QHBoxLayout& bar) {
    // A code typed or read by a scanner, then Enter (a scanner sends it with the code): the
    // quantity dialog follows, and the box is ready for the next code.
    auto* caption = new ElidedLabel(u"Ordine rapido"_s, PanelRapido);
    caption->setObjectName(u"LabelOrdineRapido"_s);
    EditOrdineRapido = new QLineEdit(PanelRapido);
    EditOrdineRapido->setObjectName(u"EditOrdineRapido"_s);
    EditOrdineRapido->setFixedWidth(200);
    EditOrdineRapido->setPlaceholderText(u"Barcode, Cod. Catal., ID Dep."_s);
    EditOrdineRapido->setToolTip(u"Ordine rapido ("_s + kQuickOrderShortcut +
                                 u"): il codice a barre, il codice catalogo o l'ID Dep. "
                                 u"dell'articolo, poi Invio per la quantità"_s);
    // The widest of the columns the code is compared with.
    LimitStatementBox(EditOrdineRapido, InputWidth::CodiceISP);
    auto* focusBox = new QShortcut(QKeySequence(kQuickOrderShortcut), EditOrdineRapido);
    connect(focusBox, &QShortcut::activated, this, [this] {
        EditOrdineRapido->setFocus(Qt::ShortcutFocusReason);
        EditOrdineRapido->selectAll();
    });
    bar.addWidget(caption);
    bar.addWidget(EditOrdineRapido);
}

void TFMain::EditOrdineRapidoEnter() {
    m_session.quickOrder(EnteredCredentials(), EditOrdineRapido->text());
}

bool TFMain::askArticleQuantity(const QString& article, qint32& quantity) {
    return TFInputQuantita::Execute(quantity, QString(article).replace(u'\r', u'\n'));
}

void TFMain::showQuickOrder(const QString& code) {
    // What is kept is selected, so that the next code typed or scanned replaces it.
    EditOrdineRapido->setText(code);
    if (!EditOrdineRapido->isVisible())
        return;
    EditOrdineRapido->setFocus(Qt::OtherFocusReason);
    EditOrdineRapido->selectAll();
}
