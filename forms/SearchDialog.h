#pragma once

#include "forms/BaseWindow.h"
#include "shop/ShopValues.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

class QComboBox;
class QGroupBox;
class QKeyEvent;
class QLineEdit;
class QPushButton;

// The dialog that asks for the criteria of an article search ("Ricerca rapida di Articoli").
// Letters go into its boxes in upper case however they arrive; what the criteria mean is decided
// by the core, which also says why criteria cannot be searched (ShopTexts::SearchRefusal).
class TFSelArtGen final : public TFormZub {
    Q_OBJECT

public:
    // `brands` fills the brand box, once: the dialog keeps them for the run.
    explicit TFSelArtGen(const QStringList& brands, QWidget* parent = nullptr);

    // Asks for the criteria of a search in this dialog, which its window makes on first use and
    // keeps for the run. It opens on the criteria of the last search confirmed in it,
    // and on the sort column `searchOrder` when that names one. True when the user confirmed
    // criteria that can be searched: then `criteria` takes them and `searchOrder` the chosen sort
    // column, which is always one of SearchSortChoices (DESCRIZIONE when the box names none);
    // the box shows the columns under the grid's captions. Otherwise both stay as they
    // are. The dialog is modal and awaited: no loop of its own waits for it. `shown` hears the
    // criteria and the sort column the dialog shows, as "OK" would take them, once it opens and
    // at every change until it closes.
    QCoro::Task<bool> Ask(SearchCriteria& criteria, QString& searchOrder, SearchShown shown = {});
    // Closes the dialog, if it is open, as "Annulla" does: Ask completes with false.
    void Close();

protected:
    void FormCreate() override;
    void FormShow() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void EditIDChange();
    void EditBarcodeChange();
    void EditCodiceISPChange();
    void EditCodProdChange();
    void EditMarcaPropertiesChange();
    void EditDescrizioneChange();
    void CBoxOrderChange();
    // True when it dealt with the key itself.
    bool EditDescrizioneKeyPress(const QKeyEvent& event);
    void BtnCancellaSelezioneClick();
    void BtnOKClick();

    // Enables the clear button and empties the criteria that `changed` excludes.
    void emptyExcludedBy(Criterion changed);
    SearchCriteria criteria() const;
    // Tells `m_shown` what the dialog shows now.
    void tellShown() const;
    // Puts `criteria` into the boxes as they are, none emptying another.
    void showCriteria(const SearchCriteria& criteria);
    // The sort column the sort box names, by its caption or its own name; empty for none.
    QString sortColumnOfBox() const;
    void showSortColumn(const QString& sortColumn);
    QString criterionText(Criterion criterion) const;
    QWidget* criterionControl(Criterion criterion) const;

    const QStringList m_brands;
    // The criteria of the last search confirmed here, shown again at the next one.
    SearchCriteria m_lastCriteria;
    // Who hears what the dialog shows while Ask waits for it.
    SearchShown m_shown;
    QGroupBox* GroupBoxCriteri;
    QLineEdit* EditID;
    QLineEdit* EditBarcode;
    QLineEdit* EditCodiceISP;
    QComboBox* EditMarca;
    QLineEdit* EditCodProd;
    QLineEdit* EditDescrizione;
    QComboBox* CBoxOrder;
    QPushButton* BtnCancellaSelezione;
    QPushButton* BtnCancel;
    QPushButton* BtnOK;
};
