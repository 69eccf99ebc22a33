#include "app/TFMain.h"
#include "data/InputText.h"
#include "forms/ElidedLabel.h"
#include "forms/InputQuantita.h"
#include "forms/StatementBoxes.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLineEdit>

using namespace Qt::StringLiterals;

void TFMain::buildQuickOrderBox(QHBoxLayout& bar) {
    // A code typed or read by a scanner, then Enter (a scanner sends it with the code): the
    // quantity dialog follows, and the box is ready for the next code.
    auto* caption = new ElidedLabel(u"Ordine rapido"_s, PanelRapido);
    caption->setObjectName(u"LabelOrdineRapido"_s);
    EditOrdineRapido = new QLineEdit(PanelRapido);
    EditOrdineRapido->setObjectName(u"EditOrdineRapido"_s);
    EditOrdineRapido->setFixedWidth(200);
    EditOrdineRapido->setPlaceholderText(u"Barcode, Cod. Catal., ID Dep."_s);
    // The box shows its action: the action's hint, and its key while the box is on the screen.
    QAction& focusBox = m_actions[MainCommand::OrdineRapido];
    EditOrdineRapido->setToolTip(focusBox.toolTip());
    EditOrdineRapido->addAction(&focusBox);
    // The widest of the columns the code is compared with.
    LimitStatementBox(EditOrdineRapido, InputWidth::CodiceISP);
    bar.addWidget(caption);
    bar.addWidget(EditOrdineRapido);
}

void TFMain::ActOrdineRapidoExecute() {
    EditOrdineRapido->setFocus(Qt::ShortcutFocusReason);
    EditOrdineRapido->selectAll();
}

QCoro::Task<bool> TFMain::askArticleQuantity(QString article, qint32& quantity) {
    return TFInputQuantita::Ask(quantity, article.replace(u'\r', u'\n'));
}

void TFMain::showQuickOrder(const QString& code) {
    // What is kept is selected, so that the next code typed or scanned replaces it.
    EditOrdineRapido->setText(code);
    if (!EditOrdineRapido->isVisible())
        return;
    EditOrdineRapido->setFocus(Qt::OtherFocusReason);
    EditOrdineRapido->selectAll();
}
