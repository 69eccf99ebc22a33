#include "forms/SearchDialog.h"

#include "data/ErrorTranslation.h"
#include "data/InputText.h"
#include "forms/AwaitedDialog.h"
#include "forms/ClearControls.h"
#include "forms/NoticeDisplay.h"
#include "forms/StatementBoxes.h"
#include "forms/UserActions.h"
#include "shop/ArticleTableModel.h"
#include "shop/ShopTexts.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

const QString kDefaultSortColumn = u"DESCRIZIONE"_s;

// The sort box names a column; its text reaches a statement only when it is one of the list's.
constexpr int kSortColumnWidth = 31;

// Rows the drop-down lists show at once.
constexpr int kDropDownRows = 24;

// What may go into a box of the dialog, however it arrives: typed, pasted, dropped or chosen from
// a list. Only what the connection can carry gets in, as for every box of a statement. Letters
// become upper case, as the server compares upper-cased columns. A letter whose capital lies
// outside ISO 8859-1 (ÿ, µ) stays as it is, which is what the server's UPPER does with it too. In
// the description an apostrophe becomes a space, as it does when typed.
class CriterionValidator final : public ConnectionTextValidator {
public:
    CriterionValidator(bool apostropheToSpace, QObject* parent)
        : ConnectionTextValidator(parent), m_apostropheToSpace(apostropheToSpace) {}

protected:
    void adjust(QString& input) const override {
        for (QChar& c : input) {
            const char32_t upper = QChar::toUpper(char32_t{c.unicode()});
            if (upper <= 0xFF)
                c = QChar(static_cast<char16_t>(upper));
            if (m_apostropheToSpace && c == u'\'')
                c = u' ';
        }
    }

private:
    bool m_apostropheToSpace;
};

// A box of a criterion holds no more than the column it is compared with.
QLineEdit* makeEdit(const QString& name, QWidget* parent, int width,
                    bool apostropheToSpace = false) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    LimitStatementBox(edit, width, new CriterionValidator(apostropheToSpace, edit));
    return edit;
}

// The ID box takes digits only, no more than an ID has: a longer paste is refused whole rather
// than cut to another number.
QLineEdit* makeIdEdit(QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(u"EditID"_s);
    edit->setValidator(new DigitsValidator(InputWidth::Id, edit));
    return edit;
}

// An editable drop-down list. Text typed into it is only searched, never added to its items.
QComboBox* makeComboBox(const QString& name, QWidget* parent, int width) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setMaxVisibleItems(kDropDownRows);
    LimitStatementBox(box, width, new CriterionValidator(false, box));
    return box;
}

QLabel* makeLabel(const QString& text, QWidget* buddy, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setBuddy(buddy);
    return label;
}

} // namespace

TFSelArtGen::TFSelArtGen(const QStringList& brands, QWidget* parent)
    : TFormZub(u"FSelArtGen"_s, parent), m_brands(brands), GroupBoxCriteri(new QGroupBox(this)),
      EditID(makeIdEdit(GroupBoxCriteri)),
      EditBarcode(makeEdit(u"EditBarcode"_s, GroupBoxCriteri, InputWidth::Barcode)),
      EditCodiceISP(makeEdit(u"EditCodiceISP"_s, GroupBoxCriteri, InputWidth::CodiceISP)),
      EditMarca(makeComboBox(u"EditMarca"_s, GroupBoxCriteri, InputWidth::Marca)),
      EditCodProd(makeEdit(u"EditCodProd"_s, GroupBoxCriteri, InputWidth::CodProd)),
      EditDescrizione(
          makeEdit(u"EditDescrizione"_s, GroupBoxCriteri, InputWidth::Descrizione, true)),
      CBoxOrder(makeComboBox(u"CBoxOrder"_s, this, kSortColumnWidth)),
      BtnCancellaSelezione(new QPushButton(this)), BtnCancel(new QPushButton(this)),
      BtnOK(new QPushButton(this)) {
    setBorderStyle(BorderStyle::Dialog);
    setWindowTitle(u"Ricerca rapida di Articoli"_s);

    GroupBoxCriteri->setObjectName(u"GroupBoxCriteri"_s);
    GroupBoxCriteri->setTitle(u"Criteri di selezione"_s);
    EditDescrizione->installEventFilter(this);

    // ID, barcode and catalogue code each name articles alone; brand, producer code and the
    // words of the description narrow a search together. The rows show that.
    auto* criteria = new QGridLayout(GroupBoxCriteri);
    criteria->addWidget(makeLabel(u"ID"_s, EditID, GroupBoxCriteri), 0, 0);
    criteria->addWidget(makeLabel(u"Codice a barre"_s, EditBarcode, GroupBoxCriteri), 0, 1);
    criteria->addWidget(makeLabel(u"Codice Catalogo"_s, EditCodiceISP, GroupBoxCriteri), 0, 2);
    criteria->addWidget(EditID, 1, 0);
    criteria->addWidget(EditBarcode, 1, 1);
    criteria->addWidget(EditCodiceISP, 1, 2);
    criteria->addWidget(makeLabel(u"Marca "_s, EditMarca, GroupBoxCriteri), 2, 0, 1, 2);
    criteria->addWidget(makeLabel(u"Codice del produttore"_s, EditCodProd, GroupBoxCriteri), 2, 2);
    criteria->addWidget(EditMarca, 3, 0, 1, 2);
    criteria->addWidget(EditCodProd, 3, 2);
    criteria->addWidget(makeLabel(u"Descrizione/Note (indicare una o più parole contenute nella "
                                  u"descrizione e/o note)"_s,
                                  EditDescrizione, GroupBoxCriteri),
                        4, 0, 1, 3);
    criteria->addWidget(EditDescrizione, 5, 0, 1, 3);
    criteria->setColumnStretch(0, 1);
    criteria->setColumnStretch(1, 2);
    criteria->setColumnStretch(2, 2);

    // The columns as the grid names them; the statement takes the column's own name.
    for (const SortChoice& choice : SearchSortChoices())
        CBoxOrder->addItem(choice.caption, choice.sortKey);
    showSortColumn(kDefaultSortColumn);
    auto* order = new QHBoxLayout;
    order->addWidget(makeLabel(u"Lista articoli ordinata per"_s, CBoxOrder, this));
    order->addWidget(CBoxOrder, 1);

    BtnCancellaSelezione->setObjectName(u"BtnCancellaSelezione"_s);
    BtnCancellaSelezione->setText(u"Cancella selezione"_s);
    BtnCancellaSelezione->setToolTip(u"Cancella tutti i criteri di selezione impostati"_s);
    BtnCancellaSelezione->setEnabled(false);
    BtnCancel->setObjectName(u"BtnCancel"_s);
    BtnCancel->setText(u"Annulla"_s);
    BtnCancel->setToolTip(u"Annulla la selezione e chiudi"_s);
    BtnOK->setObjectName(u"BtnOK"_s);
    BtnOK->setText(u"Conferma "_s);
    BtnOK->setToolTip(u"Conferma i criteri di selezione"_s);
    // Enter confirms from every box: a barcode reader ends what it types with Enter.
    BtnOK->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(BtnCancellaSelezione);
    buttons->addStretch(1);
    buttons->addWidget(BtnCancel);
    buttons->addWidget(BtnOK);

    auto* form = new QVBoxLayout(this);
    form->addWidget(GroupBoxCriteri);
    form->addLayout(order);
    form->addStretch(1);
    form->addLayout(buttons);

    setTabOrder(EditID, EditBarcode);
    setTabOrder(EditBarcode, EditCodiceISP);
    setTabOrder(EditCodiceISP, EditMarca);
    setTabOrder(EditMarca, EditCodProd);
    setTabOrder(EditCodProd, EditDescrizione);
    setTabOrder(EditDescrizione, CBoxOrder);
    setTabOrder(CBoxOrder, BtnCancellaSelezione);
    setTabOrder(BtnCancellaSelezione, BtnCancel);
    setTabOrder(BtnCancel, BtnOK);

    ConnectReaction(EditID, &QLineEdit::textChanged, this, &TFSelArtGen::EditIDChange);
    ConnectReaction(EditBarcode, &QLineEdit::textChanged, this, &TFSelArtGen::EditBarcodeChange);
    ConnectReaction(EditCodiceISP, &QLineEdit::textChanged, this,
                    &TFSelArtGen::EditCodiceISPChange);
    ConnectReaction(EditMarca, &QComboBox::currentTextChanged, this,
                    &TFSelArtGen::EditMarcaPropertiesChange);
    ConnectReaction(EditCodProd, &QLineEdit::textChanged, this, &TFSelArtGen::EditCodProdChange);
    ConnectReaction(EditDescrizione, &QLineEdit::textChanged, this,
                    &TFSelArtGen::EditDescrizioneChange);
    ConnectReaction(CBoxOrder, &QComboBox::currentTextChanged, this, &TFSelArtGen::CBoxOrderChange);
    ConnectAction(BtnCancellaSelezione, &QPushButton::clicked, this,
                  &TFSelArtGen::BtnCancellaSelezioneClick);
    // The criteria of the last search come back with the dialog: Alt+C empties them from any box.
    auto* clear = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_C), this);
    connect(clear, &QShortcut::activated, BtnCancellaSelezione, &QPushButton::click);
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    ConnectAction(BtnOK, &QPushButton::clicked, this, &TFSelArtGen::BtnOKClick);

    // The design size: wide enough for the description, as tall as the controls need.
    const QSize needed = sizeHint();
    resize(std::max(needed.width(), 640), needed.height());

    FormCreate();
}

QCoro::Task<bool> TFSelArtGen::Ask(SearchCriteria& criteria, QString& searchOrder,
                                   SearchShown shown) {
    if (!searchOrder.isEmpty())
        showSortColumn(searchOrder);
    // Modal for the whole program, as the dialog always was, but awaited: the window's event loop
    // goes on meanwhile.
    const QPointer<TFSelArtGen> dialog = this;
    m_shown = std::move(shown);
    const std::optional<int> result = co_await AwaitDialog(*this);
    if (dialog)
        dialog->m_shown = nullptr;
    if (!dialog || result != QDialog::Accepted)
        co_return false;
    criteria = dialog->criteria();
    dialog->m_lastCriteria = criteria;
    searchOrder = dialog->sortColumnOfBox();
    co_return true;
}

void TFSelArtGen::Close() {
    if (isVisible())
        reject();
}

void TFSelArtGen::FormCreate() {
    TFormZub::FormCreate();
    const QSignalBlocker quiet(EditMarca);
    EditMarca->addItems(m_brands);
    EditMarca->setCurrentIndex(-1);
}

void TFSelArtGen::FormShow() {
    TFormZub::FormShow();
    // The last search's criteria, to change or to search again; a barcode read now replaces the
    // one shown.
    BtnCancellaSelezioneClick();
    showCriteria(m_lastCriteria);
    EditBarcode->setFocus();
    EditBarcode->selectAll();
    tellShown();
}

void TFSelArtGen::showCriteria(const SearchCriteria& criteria) {
    bool any = false;
    for (std::size_t index = 0; index < kCriterionCount; ++index) {
        const auto criterion = static_cast<Criterion>(index);
        const QString& text = criteria.text(criterion);
        if (text.isEmpty())
            continue;
        any = true;
        QWidget* control = criterionControl(criterion);
        const QSignalBlocker quiet(control);
        if (auto* box = qobject_cast<QComboBox*>(control))
            box->setCurrentText(text);
        else
            static_cast<QLineEdit*>(control)->setText(text);
    }
    BtnCancellaSelezione->setEnabled(any);
}

QString TFSelArtGen::sortColumnOfBox() const {
    const QString text = CBoxOrder->currentText().trimmed();
    for (int item = 0; item < CBoxOrder->count(); ++item) {
        const QString column = CBoxOrder->itemData(item).toString();
        if (text.compare(CBoxOrder->itemText(item), Qt::CaseInsensitive) == 0 ||
            text.compare(column, Qt::CaseInsensitive) == 0)
            return column;
    }
    return QString();
}

void TFSelArtGen::showSortColumn(const QString& sortColumn) {
    const int item = CBoxOrder->findData(sortColumn.trimmed().toUpper());
    if (item < 0)
        return;
    CBoxOrder->setCurrentIndex(item);
    CBoxOrder->setEditText(CBoxOrder->itemText(item));
}

bool TFSelArtGen::eventFilter(QObject* watched, QEvent* event) {
    if (watched == EditDescrizione && event->type() == QEvent::KeyPress) {
        bool handled = false;
        RunHandler([&] { handled = EditDescrizioneKeyPress(static_cast<QKeyEvent&>(*event)); });
        return handled;
    }
    return TFormZub::eventFilter(watched, event);
}

void TFSelArtGen::EditIDChange() {
    emptyExcludedBy(Criterion::ID);
}

void TFSelArtGen::EditBarcodeChange() {
    emptyExcludedBy(Criterion::Barcode);
}

void TFSelArtGen::EditCodiceISPChange() {
    emptyExcludedBy(Criterion::CodiceISP);
}

void TFSelArtGen::EditCodProdChange() {
    emptyExcludedBy(Criterion::CodProd);
}

void TFSelArtGen::EditMarcaPropertiesChange() {
    emptyExcludedBy(Criterion::Marca);
}

void TFSelArtGen::EditDescrizioneChange() {
    emptyExcludedBy(Criterion::Descrizione);
}

void TFSelArtGen::CBoxOrderChange() {
    tellShown();
}

bool TFSelArtGen::EditDescrizioneKeyPress(const QKeyEvent& event) {
    // A typed apostrophe becomes a space, so L'OLIO is searched as the words L and OLIO. Text that
    // arrives otherwise (pasted, dropped) gets the same from the box's validator.
    if (!event.text().contains(u'\''))
        return false;
    EditDescrizione->insert(QString(event.text()).replace(u'\'', u' '));
    return true;
}

void TFSelArtGen::BtnCancellaSelezioneClick() {
    ClearControls(GroupBoxCriteri);
    BtnCancellaSelezione->setEnabled(false);
    tellShown();
}

void TFSelArtGen::BtnOKClick() {
    // The sort column is returned to the caller: only a column of the list goes back, and
    // DESCRIZIONE when the box names none; the box shows it under its caption.
    const QString sortColumn = sortColumnOfBox();
    showSortColumn(sortColumn.isEmpty() ? kDefaultSortColumn : sortColumn);
    const QString refusal = ShopTexts::SearchRefusal(criteria());
    if (!refusal.isEmpty()) {
        ShowWarning(refusal);
        return;
    }
    accept();
}

void TFSelArtGen::emptyExcludedBy(Criterion changed) {
    BtnCancellaSelezione->setEnabled(true);
    for (std::size_t index = 0; index < kCriterionCount; ++index) {
        const auto other = static_cast<Criterion>(index);
        if (!Empties(changed, other))
            continue;
        // Emptying a criterion must not empty others in turn; the blocker lets the control signal
        // again however this ends.
        QWidget* control = criterionControl(other);
        const QSignalBlocker quiet(control);
        if (auto* box = qobject_cast<QComboBox*>(control))
            box->setCurrentIndex(-1);
        else
            static_cast<QLineEdit*>(control)->clear();
    }
    tellShown();
}

void TFSelArtGen::tellShown() const {
    if (!m_shown)
        return;
    const QString sortColumn = sortColumnOfBox();
    m_shown(criteria(), sortColumn.isEmpty() ? kDefaultSortColumn : sortColumn);
}

SearchCriteria TFSelArtGen::criteria() const {
    SearchCriteria result;
    for (std::size_t index = 0; index < kCriterionCount; ++index) {
        const auto criterion = static_cast<Criterion>(index);
        result.text(criterion) = criterionText(criterion);
    }
    return result;
}

QString TFSelArtGen::criterionText(Criterion criterion) const {
    QWidget* control = criterionControl(criterion);
    if (auto* box = qobject_cast<QComboBox*>(control))
        return box->currentText();
    return static_cast<QLineEdit*>(control)->text();
}

QWidget* TFSelArtGen::criterionControl(Criterion criterion) const {
    switch (criterion) {
    case Criterion::ID:
        return EditID;
    case Criterion::Barcode:
        return EditBarcode;
    case Criterion::CodiceISP:
        return EditCodiceISP;
    case Criterion::Marca:
        return EditMarca;
    case Criterion::CodProd:
        return EditCodProd;
    case Criterion::Descrizione:
        break;
    }
    return EditDescrizione;
}
