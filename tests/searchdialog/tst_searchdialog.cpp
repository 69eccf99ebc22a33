#include "catalogue/ArticleQuery.h"
#include "catalogue/SearchCondition.h"
#include "data/CentralDatabase.h"
#include "data/InputText.h"
#include "data/ProgramValues.h"
#include "data/SqlLiterals.h"
#include "forms/SearchDialog.h"
#include "support/Await.h"
#include "support/FirebirdServer.h"
#include "support/KitDatabases.h"
#include "support/ScriptedNotices.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHash>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <limits>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// The boxes of the dialog, the criteria in their order and then the sort box.
const QStringList kCriteriaBoxes = {u"EditID"_s,    u"EditBarcode"_s, u"EditCodiceISP"_s,
                                    u"EditMarca"_s, u"EditCodProd"_s, u"EditDescrizione"_s};
const QString kSortBox = u"CBoxOrder"_s;

// How many characters each box takes: its column's width, the digits of an ID, the longest name
// of a column.
const QHash<QString, int> kBoxWidths = {
    {u"EditID"_s, InputWidth::Id},
    {u"EditBarcode"_s, InputWidth::Barcode},
    {u"EditCodiceISP"_s, InputWidth::CodiceISP},
    {u"EditMarca"_s, InputWidth::Marca},
    {u"EditCodProd"_s, InputWidth::CodProd},
    {u"EditDescrizione"_s, InputWidth::Descrizione},
    {kSortBox, 31},
};

const QStringList kSortColumns = {
    u"IDARTDEP"_s,  u"BARCODE"_s,        u"DESCRIZIONE"_s,  u"MARCA"_s,
    u"CODICEISP"_s, u"CODPROD"_s,        u"ALIQUOTAIVA"_s,  u"PEZZIPERCONFEZIONE"_s,
    u"QMINACQ"_s,   u"PREZZODEPOSITO"_s, u"QDISPONIBILE"_s, u"QDISPONIBILE48H"_s,
    u"NOTE"_s,      u"QUANTITA"_s,
};

// The sort columns as the sort box shows them: under the grid's captions.
const QStringList kSortCaptions = {
    u"ID Dep."_s,
    u"Barcode"_s,
    u"Descrizione"_s,
    u"Marca"_s,
    u"Cod. Catal."_s,
    u"Cod. Prod."_s,
    u"IVA %"_s,
    u"Pz. x conf."_s,
    u"Acquisto Minimo"_s,
    u"Prezzo Dep.(*)"_s,
    u"Disp. Immed."_s,
    u"Disp 48H"_s,
    u"Note / Caratteristiche"_s,
    u"Q.tà Ord."_s,
};

enum class Entry { Typed, Pasted };

enum class Finish { Conferma, EnterInBarcode, EnterInBrand, EnterInDescription, Annulla, Escape };

QWidget* box(QWidget& dialog, const QString& name) {
    auto* found = dialog.findChild<QWidget*>(name);
    Q_ASSERT(found);
    return found;
}

QString textOf(QWidget* widget) {
    if (auto* combo = qobject_cast<QComboBox*>(widget))
        return combo->currentText();
    return qobject_cast<QLineEdit*>(widget)->text();
}

QPushButton* button(QWidget& dialog, const QString& name) {
    return dialog.findChild<QPushButton*>(name);
}

// Types `text` key by key; a letter beyond ASCII comes as its own key, as on an Italian keyboard.
void type(QWidget* target, const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() < 0x80)
            QTest::keyClick(target, static_cast<char>(c.unicode()));
        else
            QTest::sendKeyEvent(QTest::Click, target, static_cast<Qt::Key>(c.toUpper().unicode()),
                                QString(c), Qt::NoModifier);
    }
}

// What the ID box shows after `text` was typed or pasted into it, empty: its digits, up to the
// ten of an ID, when typed; the text when pasted, if it is all digits and no longer than that.
QString idBoxShows(const QString& text, Entry how) {
    QString digits;
    for (const QChar c : text) {
        if (c >= u'0' && c <= u'9')
            digits += c;
    }
    if (how == Entry::Typed)
        return digits.left(InputWidth::Id);
    return digits == text && text.size() <= InputWidth::Id ? text : QString();
}

void enter(QWidget* target, const QString& text, Entry how) {
    if (how == Entry::Typed) {
        type(target, text);
    } else {
        QGuiApplication::clipboard()->setText(text);
        QTest::keyClick(target, Qt::Key_V, Qt::ControlModifier);
    }
}

// Empties the sort box from the keyboard and types `text` into it.
void replaceSortText(QWidget& dialog, const QString& text) {
    QWidget* sort = box(dialog, kSortBox);
    sort->setFocus();
    QTest::keyClick(sort, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(sort, Qt::Key_Delete);
    type(sort, text);
}

// The widget that has the keyboard, an editable drop-down box for its edit line.
QWidget* focusedControl() {
    QWidget* widget = QApplication::focusWidget();
    if (widget && qobject_cast<QComboBox*>(widget->parentWidget()))
        return widget->parentWidget();
    return widget;
}

// Upper case as the server's UPPER gives it for ISO 8859-1 text.
QString serverUpper(const QString& text) {
    QString result = text;
    for (QChar& c : result) {
        const char32_t upper = QChar::toUpper(char32_t{c.unicode()});
        if (upper <= 0xFF)
            c = QChar(static_cast<char16_t>(upper));
    }
    return result;
}

// SQL's `value LIKE pattern`, without an escape character.
bool like(const QString& value, const QString& pattern) {
    QString expression;
    for (const QChar c : pattern) {
        if (c == u'%')
            expression += u".*"_s;
        else if (c == u'_')
            expression += u'.';
        else
            expression += QRegularExpression::escape(QString(c));
    }
    const QRegularExpression regex(QRegularExpression::anchoredPattern(expression),
                                   QRegularExpression::DotMatchesEverythingOption);
    return regex.match(value).hasMatch();
}

bool contains(const std::optional<QString>& column, const QString& text) {
    return column && like(serverUpper(*column), u'%' + text + u'%');
}

struct Article {
    qint64 id = 0;
    qint64 idArtDep = 0;
    qint64 idDeposito = 0;
    std::optional<QString> descrizione;
    std::optional<QString> marca;
    std::optional<QString> codiceIsp;
    std::optional<QString> codProd;
    std::optional<QString> note;
};

struct Barcode {
    qint64 idArtDep = 0;
    qint64 idDeposito = 0;
    QString barcode;
};

std::optional<QString> optionalText(const DataSet& rows, const QString& field) {
    if (rows.isNull(field))
        return std::nullopt;
    return rows.asString(field);
}

} // namespace

Q_DECLARE_METATYPE(Entry)
Q_DECLARE_METATYPE(Finish)

// The search dialog driven as a person drives it, and its conditions run on a real central
// database.
class tst_SelArtGen : public QObject {
    Q_OBJECT

    QTemporaryDir m_registryDir;
    std::unique_ptr<FirebirdServer> m_server;
    KitDatabases m_kit;
    CentralDatabase m_central;
    std::unique_ptr<ScriptedNotices> m_notices;
    QList<Article> m_articles;
    QList<Barcode> m_barcodes;
    QString m_sharedBarcode;    // held by two articles
    QString m_noteLineBreak;    // a piece of a note across a line break, no spaces in it
    SearchCriteria m_confirmed; // what the last confirmed dialog gave
    QStringList m_brands;       // the depot's brands, sorted, as the dialog is given them
    // The dialog, made at the first search and kept, as the main window keeps its own.
    std::unique_ptr<TFSelArtGen> m_dialog;

    // Shows the dialog through Execute and runs `steps` on it; a dialog they leave open is closed
    // with Annulla. Returns what Execute returned; on confirmation `where` takes the condition of
    // the criteria it gave.
    // The dialog shows the criteria of the last search confirmed in it: unless `keepCriteria`, the
    // steps start once they have been emptied, as a user starting a search of new criteria does.
    bool session(QString& where, QString& order, const std::function<void(TFSelArtGen&)>& steps,
                 bool keepCriteria = false) {
        if (!m_dialog)
            m_dialog = std::make_unique<TFSelArtGen>(m_brands);
        TFSelArtGen& dialog = *m_dialog;
        QTimer::singleShot(0, this, [&dialog, &steps, keepCriteria] {
            const auto closeLeftOpen = qScopeGuard([&dialog] {
                if (dialog.isVisible())
                    dialog.reject();
            });
            QTRY_VERIFY(dialog.isVisible());
            QTRY_VERIFY(dialog.isActiveWindow());
            if (QPushButton* clear = button(dialog, u"BtnCancellaSelezione"_s);
                !keepCriteria && clear->isEnabled())
                clear->click();
            steps(dialog);
        });
        SearchCriteria criteria;
        if (!Await(dialog.Ask(criteria, order)))
            return false;
        m_confirmed = criteria;
        where = BuildSearchCondition(criteria).where;
        return true;
    }

    // The count of the last confirmed criteria, whose condition is `where`.
    qint64 count(const QString& where) {
        DataSet rows;
        Await(m_central.runAsync(ArticleQuery::CountStatement(
                                     u"WHERE "_s + where, SearchedBarcode(m_confirmed).has_value()),
                                 rows));
        rows.first();
        return rows.asInteger(u"COUNT"_s);
    }

    // How many rows the count of a search should give, worked out on the rows read at the start:
    // the articles, or for a barcode the barcode rows, that `shown` names in the criterion `box`.
    qint64 expectedCount(const QString& boxName, const QString& shown) const {
        qint64 found = 0;
        if (boxName == u"EditBarcode"_s) {
            for (const Barcode& row : m_barcodes) {
                if (row.barcode != shown)
                    continue;
                for (const Article& article : m_articles)
                    found +=
                        article.idArtDep == row.idArtDep && article.idDeposito == row.idDeposito;
            }
            return found;
        }
        if (boxName == u"EditID"_s) {
            // The number the text begins with, thousand separators left out; none, or one beyond
            // 32 bits, names no article.
            const auto match =
                QRegularExpression(u"^[+-]?[0-9]+"_s)
                    .match(TrimControl(shown).toString().remove(QLocale().groupSeparator()));
            const qint64 id = match.hasMatch() ? match.captured().toLongLong() : 0;
            const bool fits = id >= std::numeric_limits<qint32>::min() &&
                              id <= std::numeric_limits<qint32>::max();
            for (const Article& article : m_articles)
                found += fits && article.id == id;
            return found;
        }
        const QStringList words = TrimControl(shown).toString().split(u' ', Qt::SkipEmptyParts);
        for (const Article& article : m_articles) {
            if (boxName == u"EditCodiceISP"_s) {
                found += contains(article.codiceIsp, shown);
            } else if (boxName == u"EditMarca"_s) {
                found += article.marca && serverUpper(*article.marca) == shown;
            } else if (boxName == u"EditCodProd"_s) {
                found += contains(article.codProd, shown);
            } else {
                bool all = true;
                for (const QString& word : words)
                    all = all &&
                          (contains(article.descrizione, word) || contains(article.note, word));
                found += all;
            }
        }
        return found;
    }

private Q_SLOTS:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_registryDir.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_registryDir.path());
        m_notices = std::make_unique<ScriptedNotices>();

        m_server = std::make_unique<FirebirdServer>();
        m_kit = KitDatabases::createOnServer(*m_server, 300);
        m_central.setParams(
            {m_kit.central, u"SYSDBA"_s, m_server->password(), {}, u"ISO8859_1"_s, 3});

        DataSet rows;
        Await(m_central.runAsync(
            u"SELECT ID, IdArtDep, IdDeposito, Descrizione, Marca, CodiceISP, CodProd, "
            u"Note FROM ArtGen"_s,
            rows));
        for (rows.first(); !rows.eof(); rows.next()) {
            m_articles.append({rows.asInteger(u"ID"_s), rows.asInteger(u"IdArtDep"_s),
                               rows.asInteger(u"IdDeposito"_s),
                               optionalText(rows, u"Descrizione"_s), optionalText(rows, u"Marca"_s),
                               optionalText(rows, u"CodiceISP"_s), optionalText(rows, u"CodProd"_s),
                               optionalText(rows, u"Note"_s)});
            const QString brand = serverUpper(rows.asString(u"Marca"_s).trimmed());
            if (!m_brands.contains(brand))
                m_brands.append(brand);
        }
        m_brands.sort();
        Await(m_central.runAsync(u"SELECT IdArtDep, IdDeposito, Barcode FROM BarGen"_s, rows));
        QHash<QString, QSet<qint64>> holders;
        for (rows.first(); !rows.eof(); rows.next()) {
            m_barcodes.append({rows.asInteger(u"IdArtDep"_s), rows.asInteger(u"IdDeposito"_s),
                               rows.asString(u"Barcode"_s)});
            holders[m_barcodes.last().barcode].insert(m_barcodes.last().idArtDep);
        }
        for (auto it = holders.cbegin(); it != holders.cend() && m_sharedBarcode.isEmpty(); ++it) {
            if (it.value().size() == 2)
                m_sharedBarcode = it.key();
        }
        for (const Article& article : std::as_const(m_articles)) {
            const qsizetype at = article.note ? article.note->indexOf(u'\n') : -1;
            if (at < 0)
                continue;
            const qsizetype from = article.note->lastIndexOf(u' ', at) + 1;
            qsizetype to = article.note->indexOf(u' ', at + 1);
            if (to < 0)
                to = article.note->size();
            m_noteLineBreak = article.note->mid(from, to - from);
            break;
        }
        // The demo data holds what the searches below need to find something.
        QVERIFY(!m_sharedBarcode.isEmpty());
        QVERIFY(!m_noteLineBreak.isEmpty());
        QVERIFY(expectedCount(u"EditMarca"_s, u"L'ORO"_s) > 0);
        QVERIFY(expectedCount(u"EditDescrizione"_s, u"PERCHÉ"_s) > 0);
        QVERIFY(expectedCount(u"EditDescrizione"_s, u"PENNA A SFERA"_s) > 0);
        QVERIFY(expectedCount(u"EditDescrizione"_s, serverUpper(m_noteLineBreak)) > 0);
        QVERIFY(expectedCount(u"EditCodiceISP"_s, u"ISP.1"_s) > 0);
        QVERIFY(expectedCount(u"EditCodProd"_s, u"FIL-"_s) > 0);
    }

    void cleanup() { m_notices->notices.clear(); }

    // The first search makes the dialog: empty criteria, the brands of the moment, the sort box on
    // DESCRIZIONE, the keyboard in the barcode box, and every control reachable with Tab.
    void firstShow() {
        QVERIFY(!m_dialog);
        QString where = u"before"_s;
        QString order = u"before"_s;
        QStringList reached;
        const bool result = session(where, order, [&](TFSelArtGen& dialog) {
            for (const QString& name : kCriteriaBoxes)
                QVERIFY2(textOf(box(dialog, name)).isEmpty(), qPrintable(name));
            QVERIFY(!button(dialog, u"BtnCancellaSelezione"_s)->isEnabled());
            auto* brands = qobject_cast<QComboBox*>(box(dialog, u"EditMarca"_s));
            QStringList items;
            for (int i = 0; i < brands->count(); ++i)
                items << brands->itemText(i);
            QCOMPARE(items, m_brands);
            auto* sort = qobject_cast<QComboBox*>(box(dialog, kSortBox));
            // The box's line upper-cases what it shows, as every box of the dialog does.
            QCOMPARE(sort->currentText(), u"DESCRIZIONE"_s);
            QStringList sortItems;
            QStringList sortColumns;
            for (int i = 0; i < sort->count(); ++i) {
                sortItems << sort->itemText(i);
                sortColumns << sort->itemData(i).toString();
            }
            QCOMPARE(sortItems, kSortCaptions);
            QCOMPARE(sortColumns, kSortColumns);
            QTRY_COMPARE(focusedControl(), box(dialog, u"EditBarcode"_s));

            // Typing enables the clear button, which Tab then reaches too.
            QTest::keyClicks(box(dialog, u"EditBarcode"_s), u"1"_s);
            for (int i = 0; i < 12; ++i) {
                reached << focusedControl()->objectName();
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            }
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        });
        QVERIFY(!result);
        QCOMPARE(where, u"before"_s);
        QCOMPARE(order, u"before"_s);
        for (const QString& name : kCriteriaBoxes + QStringList{kSortBox, u"BtnCancellaSelezione"_s,
                                                                u"BtnCancel"_s, u"BtnOK"_s})
            QVERIFY2(reached.contains(name), qPrintable(name + u" not reached by Tab"_s));
    }

    // What each criterion empties when it is typed into or chosen: ID, barcode and catalogue code
    // stand alone, brand, producer code and description combine.
    void exclusions_data() {
        QTest::addColumn<QString>("changed");
        QTest::addColumn<QStringList>("emptied");
        const QStringList standAlone{u"EditID"_s, u"EditBarcode"_s, u"EditCodiceISP"_s};
        QTest::newRow("ID") << u"EditID"_s
                            << QStringList{u"EditBarcode"_s, u"EditCodiceISP"_s, u"EditMarca"_s,
                                           u"EditCodProd"_s, u"EditDescrizione"_s};
        QTest::newRow("barcode") << u"EditBarcode"_s
                                 << QStringList{u"EditID"_s, u"EditCodiceISP"_s, u"EditMarca"_s,
                                                u"EditCodProd"_s, u"EditDescrizione"_s};
        QTest::newRow("catalogue code")
            << u"EditCodiceISP"_s
            << QStringList{u"EditID"_s, u"EditBarcode"_s, u"EditMarca"_s, u"EditCodProd"_s,
                           u"EditDescrizione"_s};
        QTest::newRow("brand") << u"EditMarca"_s << standAlone;
        QTest::newRow("producer code") << u"EditCodProd"_s << standAlone;
        QTest::newRow("description") << u"EditDescrizione"_s << standAlone;
    }
    void exclusions() {
        QFETCH(QString, changed);
        QFETCH(QStringList, emptied);
        QString where;
        QString order;
        session(where, order, [&](TFSelArtGen& dialog) {
            QPushButton* clear = button(dialog, u"BtnCancellaSelezione"_s);
            // Fills a box as a person does: types into an edit box, picks a brand from the list.
            const auto fill = [&](const QString& name) {
                QWidget* target = box(dialog, name);
                if (name == u"EditMarca"_s)
                    QTest::keyClick(target, Qt::Key_Down);
                else
                    QTest::keyClicks(target, u"ab12"_s);
            };
            for (const QString& other : kCriteriaBoxes) {
                if (other == changed)
                    continue;
                fill(other);
                QVERIFY2(!textOf(box(dialog, other)).isEmpty(), qPrintable(other));
                fill(changed);
                QVERIFY(!textOf(box(dialog, changed)).isEmpty());
                QCOMPARE(textOf(box(dialog, other)).isEmpty(), emptied.contains(other));
                QVERIFY(clear->isEnabled());

                // The clear button empties every criterion, from the keyboard too.
                clear->setFocus();
                QTest::keyClick(clear, Qt::Key_Space);
                for (const QString& name : kCriteriaBoxes)
                    QVERIFY2(textOf(box(dialog, name)).isEmpty(), qPrintable(name));
                QVERIFY(!clear->isEnabled());
            }
        });
        QVERIFY(m_notices->notices.isEmpty());
    }

    // Execute gives the condition and the sort column on confirmation and leaves the caller's
    // strings alone otherwise. Refused criteria keep the dialog open with a warning. Every show
    // starts with the criteria of the last search confirmed.
    void execute_data() {
        QTest::addColumn<QString>("barcode");
        QTest::addColumn<QString>("catalogue");
        QTest::addColumn<QString>("brand");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("sortText"); // typed into the emptied sort box
        QTest::addColumn<Finish>("finish");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("order");
        QTest::addColumn<QString>("warning");

        const QString none;
        QTest::newRow("barcode read by a scanner ends with Enter")
            << u"8001234567890"_s << none << none << none << u"marca"_s << Finish::EnterInBarcode
            << true << u"Barcode='8001234567890'"_s << u"MARCA"_s << none;
        QTest::newRow("typed words and Conferma")
            << none << none << none << u"penna rossa"_s << u"CODPROD"_s << Finish::Conferma << true
            << u"((UPPER(Descrizione) LIKE '%PENNA%' OR UPPER(NOTE) LIKE '%PENNA%')) AND "
               u"((UPPER(Descrizione) LIKE '%ROSSA%' OR UPPER(NOTE) LIKE '%ROSSA%'))"_s
            << u"CODPROD"_s << none;
        QTest::newRow("Enter in the brand box")
            << none << none << u"marca nuova"_s << none << u"NOTE"_s << Finish::EnterInBrand << true
            << u"UPPER(MARCA)='MARCA NUOVA'"_s << u"NOTE"_s << none;
        QTest::newRow("Enter in the description")
            << none << none << none << u"l'olio"_s << u"descrizione"_s << Finish::EnterInDescription
            << true
            << u"((UPPER(Descrizione) LIKE '%L%' OR UPPER(NOTE) LIKE '%L%')) AND "
               u"((UPPER(Descrizione) LIKE '%OLIO%' OR UPPER(NOTE) LIKE '%OLIO%'))"_s
            << u"DESCRIZIONE"_s << none;
        QTest::newRow("a sort text that is no column")
            << u"123"_s << none << none << none << u"' or 1=1 --"_s << Finish::Conferma << true
            << u"Barcode='123'"_s << u"DESCRIZIONE"_s << none;
        QTest::newRow("Annulla") << u"123"_s << none << none << none << none << Finish::Annulla
                                 << false << none << none << none;
        QTest::newRow("Escape") << u"123"_s << none << none << none << none << Finish::Escape
                                << false << none << none << none;
        QTest::newRow("nothing to search")
            << none << none << none << none << none << Finish::Conferma << false << none << none
            << kNoCriteria;
        QTest::newRow("three letters of description")
            << none << none << none << u" abc "_s << none << Finish::EnterInDescription << false
            << none << none << kDescrizioneTooShort;
        QTest::newRow("one letter of catalogue code")
            << none << u"a"_s << none << none << none << Finish::Conferma << false << none << none
            << kCodeTooShort;
    }
    void execute() {
        QFETCH(QString, barcode);
        QFETCH(QString, catalogue);
        QFETCH(QString, brand);
        QFETCH(QString, description);
        QFETCH(QString, sortText);
        QFETCH(Finish, finish);
        QFETCH(bool, result);
        QFETCH(QString, where);
        QFETCH(QString, order);
        QFETCH(QString, warning);

        // The criteria of the last search confirmed come back at the next one, and Alt+C empties
        // them; what a cancelled search left does not come back.
        QString givenWhere;
        QString givenOrder;
        QVERIFY(session(givenWhere, givenOrder, [](TFSelArtGen& dialog) {
            QTest::keyClicks(box(dialog, u"EditCodProd"_s), u"fil"_s);
            QTest::keyClicks(box(dialog, u"EditDescrizione"_s), u"penna"_s);
            QTest::keyClick(box(dialog, u"EditDescrizione"_s), Qt::Key_Return);
        }));
        session(
            givenWhere, givenOrder,
            [](TFSelArtGen& dialog) {
                QTest::keyClicks(box(dialog, u"EditBarcode"_s), u"123"_s);
                QTest::keyClick(box(dialog, u"EditBarcode"_s), Qt::Key_Escape);
            },
            true);
        givenWhere = u"given"_s;
        givenOrder = u"given"_s;
        const bool returned = session(
            givenWhere, givenOrder,
            [&](TFSelArtGen& dialog) {
                for (const QString& name : kCriteriaBoxes) {
                    const QString remembered = name == u"EditCodProd"_s       ? u"FIL"_s
                                               : name == u"EditDescrizione"_s ? u"PENNA"_s
                                                                              : QString();
                    QCOMPARE(textOf(box(dialog, name)), remembered);
                }
                QVERIFY(button(dialog, u"BtnCancellaSelezione"_s)->isEnabled());
                QTRY_COMPARE(focusedControl(), box(dialog, u"EditBarcode"_s));
                QTest::keyClick(focusedControl(), Qt::Key_C, Qt::AltModifier);
                for (const QString& name : kCriteriaBoxes)
                    QVERIFY2(textOf(box(dialog, name)).isEmpty(), qPrintable(name));
                QVERIFY(!button(dialog, u"BtnCancellaSelezione"_s)->isEnabled());

                QTest::keyClicks(box(dialog, u"EditBarcode"_s), barcode);
                QTest::keyClicks(box(dialog, u"EditCodiceISP"_s), catalogue);
                QTest::keyClicks(box(dialog, u"EditMarca"_s), brand);
                QTest::keyClicks(box(dialog, u"EditDescrizione"_s), description);
                if (!sortText.isNull())
                    replaceSortText(dialog, sortText);
                switch (finish) {
                case Finish::Conferma:
                    QTest::mouseClick(button(dialog, u"BtnOK"_s), Qt::LeftButton);
                    break;
                case Finish::EnterInBarcode:
                    QTest::keyClick(box(dialog, u"EditBarcode"_s), Qt::Key_Return);
                    break;
                case Finish::EnterInBrand:
                    QTest::keyClick(box(dialog, u"EditMarca"_s), Qt::Key_Return);
                    break;
                case Finish::EnterInDescription:
                    QTest::keyClick(box(dialog, u"EditDescrizione"_s), Qt::Key_Return);
                    break;
                case Finish::Annulla:
                    QTest::mouseClick(button(dialog, u"BtnCancel"_s), Qt::LeftButton);
                    break;
                case Finish::Escape:
                    QTest::keyClick(box(dialog, u"EditBarcode"_s), Qt::Key_Escape);
                    break;
                }
                // A refusal keeps the dialog open for the user to mend the criteria.
                if (!warning.isEmpty())
                    QVERIFY(dialog.isVisible());
            },
            true);
        QCOMPARE(returned, result);
        QCOMPARE(givenWhere, result ? where : u"given"_s);
        QCOMPARE(givenOrder, result ? order : u"given"_s);
        QCOMPARE(m_notices->notices.size(), warning.isEmpty() ? 0 : 1);
        if (!warning.isEmpty()) {
            QCOMPARE(m_notices->notices.at(0).kind, NoticeKind::Warning);
            QCOMPARE(m_notices->notices.at(0).text, warning);
        }
    }

    // The ID box takes digits only, no more than ten; a number that a 32-bit integer cannot
    // hold is refused with a warning and the dialog stays open, instead of searching for ID 0.
    void idBox_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Entry>("entry");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("where"); // empty: refused
        QTest::addColumn<QString>("warning");
        QTest::newRow("ID") << u"42"_s << Entry::Typed << u"42"_s << u"ID=42"_s << QString();
        QTest::newRow("the largest") << u"2147483647"_s << Entry::Pasted << u"2147483647"_s
                                     << u"ID=2147483647"_s << QString();
        QTest::newRow("9999999999")
            << u"9999999999"_s << Entry::Typed << u"9999999999"_s << QString() << kIdOutOfRange;
        QTest::newRow("4294967297")
            << u"4294967297"_s << Entry::Pasted << u"4294967297"_s << QString() << kIdOutOfRange;
        QTest::newRow("-2147483649 typed")
            << u"-2147483649"_s << Entry::Typed << u"2147483649"_s << QString() << kIdOutOfRange;
        QTest::newRow("letters typed")
            << u"A1B2"_s << Entry::Typed << u"12"_s << u"ID=12"_s << QString();
        QTest::newRow("eleven digits typed") << u"12345678901"_s << Entry::Typed << u"1234567890"_s
                                             << u"ID=1234567890"_s << QString();
        QTest::newRow("eleven digits pasted")
            << u"12345678901"_s << Entry::Pasted << QString() << QString() << kNoCriteria;
        QTest::newRow("sign pasted")
            << u"-5"_s << Entry::Pasted << QString() << QString() << kNoCriteria;
        QTest::newRow("decimal pasted")
            << u"2.5"_s << Entry::Pasted << QString() << QString() << kNoCriteria;
    }
    void idBox() {
        QFETCH(QString, text);
        QFETCH(Entry, entry);
        QFETCH(QString, shown);
        QFETCH(QString, where);
        QFETCH(QString, warning);
        QString givenWhere = u"given"_s;
        QString givenOrder = u"given"_s;
        bool stayedOpen = false;
        const bool confirmed = session(givenWhere, givenOrder, [&](TFSelArtGen& dialog) {
            QWidget* id = box(dialog, u"EditID"_s);
            id->setFocus();
            enter(id, text, entry);
            QCOMPARE(textOf(id), shown);
            QTest::mouseClick(button(dialog, u"BtnOK"_s), Qt::LeftButton);
            stayedOpen = dialog.isVisible();
        });
        QCOMPARE(confirmed, !where.isEmpty());
        QCOMPARE(stayedOpen, where.isEmpty());
        QCOMPARE(givenWhere, confirmed ? where : u"given"_s);
        QCOMPARE(m_notices->texts(NoticeKind::Warning),
                 warning.isEmpty() ? QStringList() : QStringList{warning});
    }

    // The dialog kept shows again the last sort column chosen. Its brands are those of its
    // creation: a brand typed into the box (as in execute) adds none.
    void dialogLivesForTheRun() {
        QPointer<TFSelArtGen> first = m_dialog.get();
        QVERIFY(first);
        QString where;
        QString order;
        QVERIFY(session(where, order, [](TFSelArtGen& dialog) {
            QTest::keyClicks(box(dialog, u"EditID"_s), u"1"_s);
            replaceSortText(dialog, u"quantita"_s);
            QTest::keyClick(box(dialog, u"EditID"_s), Qt::Key_Return);
        }));
        QCOMPARE(order, u"QUANTITA"_s);
        session(where, order, [&](TFSelArtGen& dialog) {
            QCOMPARE(&dialog, first.data());
            QCOMPARE(textOf(box(dialog, kSortBox)), u"Q.TÀ ORD."_s);
            QCOMPARE(qobject_cast<QComboBox*>(box(dialog, u"EditMarca"_s))->count(),
                     m_brands.size());
        });
    }

    // No text typed or pasted into any box makes the statement fail or find more than the text
    // says: every condition counts on the real database what the box shows, or nothing.
    void hostileTexts_data() {
        QTest::addColumn<QString>("boxName");
        QTest::addColumn<QString>("text");
        QTest::addColumn<Entry>("entry");
        QTest::addColumn<QString>("shown"); // what the box must show

        struct Hostile {
            const char* name;
            QString text;
            QString shown;
            bool typeable;
        };
        const QList<Hostile> texts = {
            {"brand with an apostrophe", u"L'ORO"_s, u"L'ORO"_s, true},
            {"lower case", u"l'oro"_s, u"L'ORO"_s, true},
            {"always true", u"' OR 1=1 --"_s, u"' OR 1=1 --"_s, true},
            {"quotes balanced", u"X' OR 'A'='A"_s, u"X' OR 'A'='A"_s, true},
            {"line comment", u"AB -- CD"_s, u"AB -- CD"_s, true},
            {"block comment", u"/* X */"_s, u"/* X */"_s, true},
            {"second statement", u"1; DELETE FROM ArtGen"_s, u"1; DELETE FROM ARTGEN"_s, true},
            {"words in lower case", u"penna a sfera"_s, u"PENNA A SFERA"_s, true},
            {"accents", u"perché"_s, u"PERCHÉ"_s, true},
            {"part of a catalogue code", u"isp.1"_s, u"ISP.1"_s, true},
            {"part of a producer code", u"fil-"_s, u"FIL-"_s, true},
            {"number and statement", u"7' OR 1=1 --"_s, u"7' OR 1=1 --"_s, true},
            {"shared barcode", m_sharedBarcode, m_sharedBarcode, true},
            {"line break", u"BLU\nNERA"_s, u"BLU\nNERA"_s, false},
            {"line break of a note", m_noteLineBreak.toLower(), serverUpper(m_noteLineBreak),
             false},
            {"typographic apostrophes and a euro sign", u"PENNA \u2019X\u2019 \u20AC"_s,
             u"PENNA 'X' "_s, false},
            {"typographic quotes", u"\u201Cblu\u201D"_s, u"\"BLU\""_s, false},
            {"one character outside the set", u"PEN\u03A9ROSSA"_s, u"PENROSSA"_s, false},
            {"nothing the catalogue can hold", u"\u4E2D\u6587"_s, QString(), false},
            {"7000 apostrophes", QString(7000, u'\''), QString(7000, u'\''), false},
            {"10000 letters", QString(10000, u'X'), QString(10000, u'X'), false},
        };
        for (const QString& boxName : kCriteriaBoxes + QStringList{kSortBox}) {
            for (const Hostile& hostile : texts) {
                for (const Entry entry : {Entry::Typed, Entry::Pasted}) {
                    if (entry == Entry::Typed && !hostile.typeable)
                        continue;
                    // A box takes no more characters than its column holds.
                    QString shown = hostile.shown.left(kBoxWidths.value(boxName));
                    if (boxName == u"EditDescrizione"_s)
                        shown.replace(u'\'', u' ');
                    // The ID box takes digits only: typed, the other keys are refused one by
                    // one; pasted, a text that is not all digits is refused whole.
                    if (boxName == u"EditID"_s)
                        shown = idBoxShows(hostile.text, entry);
                    QTest::addRow("%s, %s, %s", qPrintable(boxName), hostile.name,
                                  entry == Entry::Typed ? "typed" : "pasted")
                        << boxName << hostile.text << entry << shown;
                }
            }
        }
    }
    void hostileTexts() {
        QFETCH(QString, boxName);
        QFETCH(QString, text);
        QFETCH(Entry, entry);
        QFETCH(QString, shown);

        const bool sortBox = boxName == kSortBox;
        QString where = u"given"_s;
        QString order = u"given"_s;
        const bool confirmed = session(where, order, [&](TFSelArtGen& dialog) {
            // A search needs a criterion; the sort box's own text does not make one.
            if (sortBox)
                QTest::keyClicks(box(dialog, u"EditID"_s), u"7"_s);
            QWidget* target = box(dialog, boxName);
            if (sortBox)
                replaceSortText(dialog, QString());
            target->setFocus();
            enter(target, text, entry);
            QCOMPARE(textOf(target), shown);
            QTest::mouseClick(button(dialog, u"BtnOK"_s), Qt::LeftButton);
        });

        if (sortBox) {
            QVERIFY(confirmed);
            QCOMPARE(where, u"ID=7"_s);
            QCOMPARE(order, kSortColumns.contains(shown) ? shown : u"DESCRIZIONE"_s);
            return;
        }

        const qsizetype length = TrimControl(shown).size();
        QString refusal;
        if (shown.isEmpty() || (boxName == u"EditDescrizione"_s && length == 0))
            refusal = kNoCriteria;
        else if (boxName == u"EditDescrizione"_s && length < 4)
            refusal = kDescrizioneTooShort;
        else if ((boxName == u"EditCodiceISP"_s || boxName == u"EditCodProd"_s) && length < 2)
            refusal = kCodeTooShort;
        else if (boxName == u"EditID"_s && shown.toLongLong() > std::numeric_limits<qint32>::max())
            refusal = kIdOutOfRange;
        if (!refusal.isEmpty()) {
            QVERIFY(!confirmed);
            QCOMPARE(m_notices->notices.size(), 1);
            QCOMPARE(m_notices->notices.at(0).text, refusal);
            return;
        }
        QVERIFY(confirmed);
        QVERIFY(m_notices->notices.isEmpty());
        qint64 counted = -1;
        try {
            counted = count(where);
        } catch (const std::exception& error) {
            QFAIL(qPrintable(u"The count failed: "_s + QString::fromUtf8(error.what()) +
                             u"\rCondition: "_s + where));
        }
        QCOMPARE(counted, expectedCount(boxName, shown));
    }

    // A key or a paste whose characters the catalogue cannot hold changes nothing in the brand
    // box, empty or not: no brand is chosen, nothing is searched.
    void refusedEntryKeepsTheBrand_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<Entry>("entry");
        QTest::newRow("empty, typed") << QString() << Entry::Typed;
        QTest::newRow("empty, pasted") << QString() << Entry::Pasted;
        QTest::newRow("part of a brand, typed") << u"A"_s << Entry::Typed;
    }
    void refusedEntryKeepsTheBrand() {
        QFETCH(QString, before);
        QFETCH(Entry, entry);
        QString where = u"given"_s;
        QString order = u"given"_s;
        const bool confirmed = session(where, order, [&](TFSelArtGen& dialog) {
            auto* brand = qobject_cast<QComboBox*>(box(dialog, u"EditMarca"_s));
            brand->setFocus();
            type(brand, before);
            const QString text = brand->currentText();
            const int index = brand->currentIndex();
            enter(brand, u"\u03A9\u20AC"_s, entry);
            QCOMPARE(brand->currentText(), text);
            QCOMPARE(brand->currentIndex(), index);
            QVERIFY(dialog.isVisible());
        });
        QVERIFY(!confirmed);
        QCOMPARE(where, u"given"_s);
        QVERIFY(m_notices->notices.isEmpty());
    }
};

QTEST_MAIN(tst_SelArtGen)
#include "tst_searchdialog.moc"
