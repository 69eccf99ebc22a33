#include "ShopFixture.h"
#include "catalogue/ArticleQuery.h"
#include "catalogue/SearchCondition.h"
#include "data/CentralDatabase.h"
#include "data/Queries.h"
#include "forms/SearchDialog.h"
#include "support/Await.h"
#include "support/SameRows.h"
#include "support/ScriptedNotices.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 kCartOwner = 5001; // the cart of customer 1001 in the kit
constexpr int kRows = 10;
// How long a prepare, or a dialog, is waited for before the test gives up on it.
constexpr int kPatienceMs = 20'000;

// The statements the server holds prepared or running for the program's connections: every
// connection but the test's own. The server takes its monitoring snapshot once per transaction,
// and each look runs in a transaction of its own.
const QString kServerStatements = QStringLiteral(
    "SELECT MON$SQL_TEXT FROM MON$STATEMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION");

// What the grid shows of a search: its labels, its columns and its rows.
struct Shown {
    QString count;
    QString page;
    QList<Field> fields;
    QList<DataSet::Row> rows;
};

Shown shownBy(const TFMain& w) {
    const DataSet& page = pageQuery(w);
    Shown shown{LabelCountRec(w)->text(), LabelCountPag(w)->text(), page.fields(), {}};
    for (qsizetype row = 0; row < page.recordCount(); ++row)
        shown.rows << page.row(row);
    return shown;
}

// The warnings and errors among the notices: none is expected while a search goes well.
QStringList problems(const ScriptedNotices& notices) {
    QStringList texts;
    for (const auto& notice : notices.notices) {
        if (notice.kind != NoticeKind::Info)
            texts << notice.text;
    }
    return texts;
}

// The statement the page query sent last.
QString pageSent(const TFMain& w) {
    return static_cast<const CentralQuery&>(pageQuery(w)).SQL;
}

} // namespace

// The first page of a search prepared on the central connection while the search dialog is open,
// on a real server and in the real dialog: once the user pauses, the statement that "OK" will send
// is prepared, "OK" runs it, and the grid shows what it would have shown without it; a change
// prepares the new text and frees the old, a lost server costs nothing but the prepare, and
// whatever is not run is freed.
class tst_PrepareAhead : public QObject {
    Q_OBJECT

    std::unique_ptr<ShopFixture> m_shop;

    const CentralDatabase& program() { return m_shop->session().central(); }

    // How many statements with the text `sql` the server holds for the program.
    int onServer(const QString& sql) {
        const DataSet statements = m_shop->centralRows(kServerStatements);
        int found = 0;
        for (qsizetype row = 0; row < statements.recordCount(); ++row)
            found += statements.row(row).at(0).toString() == sql ? 1 : 0;
        return found;
    }

    // The page statement of the first page that `criteria` find sorted by `order`, for customer
    // 1001 and its cart, as the test writes it from the search's parts.
    static QString firstPage(const SearchCriteria& criteria, const QString& order) {
        return ArticleQuery::SearchPageStatement(u"WHERE "_s + BuildSearchCondition(criteria).where,
                                                 order, kCartOwner, 1001, kRows, 1);
    }

    // The page the server returns for `sql`, blobs left there as the grid's page leaves them.
    DataSet serverPage(const QString& sql) {
        DataSet rows;
        rows.setReadsBlobs(false);
        Await(m_shop->central().runAsync(sql, rows));
        return rows;
    }

    // The grid shows the rows the server returns for `sql`, column by column, and counts the
    // articles the server counts for `criteria`.
    void showsServerPage(const TFMain& w, const QString& sql, const SearchCriteria& criteria) {
        CompareRows(pageQuery(w), serverPage(sql));
        if (QTest::currentTestFailed())
            return;
        const DataSet count = m_shop->centralRows(ArticleQuery::CountStatement(
            u"WHERE "_s + BuildSearchCondition(criteria).where, false));
        QCOMPARE(LabelCountRec(w)->text(),
                 u"N. %1 articoli selezionati"_s.arg(count.row(0).at(0).toLongLong()));
    }

    // A fresh window with customer 1001 in the identity boxes, their password and the rows per
    // page.
    TFMain& signedInWindow(const QString& password = u"demo"_s) {
        TFMain& w = m_shop->start();
        EditIDCliente(w)->setText(u"1001"_s);
        EditIdAgente(w)->clear();
        EditPassword(w)->setText(password);
        EditRighePerPagina(w)->setValue(kRows);
        return w;
    }

    // Clicks `button` and returns the search dialog it opens, with its criteria emptied when
    // `emptied`; none when no dialog opened.
    static QWidget* openSearch(QAbstractButton* button, bool emptied = true) {
        button->click();
        const bool opened = QTest::qWaitFor(
            [] {
                QWidget* modal = QApplication::activeModalWidget();
                return modal && modal->objectName() == u"FSelArtGen"_s;
            },
            kPatienceMs);
        if (!opened)
            return nullptr;
        QWidget* dialog = QApplication::activeModalWidget();
        auto* clear = dialog->findChild<QPushButton*>(u"BtnCancellaSelezione"_s);
        if (emptied && clear->isEnabled())
            clear->click();
        return dialog;
    }

    static void press(QWidget& dialog, const char* button) {
        dialog.findChild<QPushButton*>(QString::fromLatin1(button))->click();
    }

    // Waits until the program holds `sql` prepared.
    bool preparedAs(const QString& sql) {
        return QTest::qWaitFor([&] { return program().preparedReadText() == sql; }, kPatienceMs);
    }

private Q_SLOTS:
    void initTestCase() {
        m_shop = std::make_unique<ShopFixture>(60);
        DataSet none;
        Await(m_shop->central().runAsync(
            u"UPDATE ArtGen SET Descrizione='ZZVENTICINQUE ' || MOD(ID, 4) WHERE ID <= 25"_s,
            none));
        Await(m_shop->central().runAsync(
            u"UPDATE ArtGen SET Descrizione='ZZTRENTA' WHERE ID > 25 AND ID <= 55"_s, none));
    }
    void cleanupTestCase() { m_shop.reset(); }

    // Criteria typed and left for a pause: the statement prepared while the dialog is open is the
    // one "OK" sends, the server holds it before "OK", and "OK" runs it. The same search with
    // "OK" at once, before any pause, prepares nothing and shows the very same labels, columns and
    // rows.
    void pausedSearchShowsWhatAnImmediateOneShows_data() {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("order");
        QTest::addColumn<SearchCriteria>("criteria");
        QTest::newRow("description") << u"EditDescrizione"_s << u"ZZTRENTA"_s << u"DESCRIZIONE"_s
                                     << SearchCriteria{.descrizione = u"ZZTRENTA"_s};
        QTest::newRow("description by brand")
            << u"EditDescrizione"_s << u"ZZVENTICINQUE 1"_s << u"MARCA"_s
            << SearchCriteria{.descrizione = u"ZZVENTICINQUE 1"_s};
        QTest::newRow("ID") << u"EditID"_s << u"59"_s << u"DESCRIZIONE"_s
                            << SearchCriteria{.id = u"59"_s};
    }
    void pausedSearchShowsWhatAnImmediateOneShows() {
        QFETCH(QString, box);
        QFETCH(QString, text);
        QFETCH(QString, order);
        QFETCH(SearchCriteria, criteria);
        ScriptedNotices notices;
        TFMain& w = signedInWindow();
        const QString expected = firstPage(criteria, order);

        QWidget* dialog = openSearch(BtnConferma(w));
        QVERIFY(dialog);
        ShopFixture::setBox(*dialog, u"CBoxOrder"_s, order);
        ShopFixture::setBox(*dialog, box, text);
        QVERIFY(preparedAs(expected));
        QCOMPARE(onServer(expected), 1);
        const quint64 runs = program().preparedReadsRun();
        press(*dialog, "BtnOK");
        QVERIFY(OperationEnds(w));
        QCOMPARE(program().preparedReadsRun(), runs + 1);
        QCOMPARE(pageSent(w), expected);
        showsServerPage(w, expected, criteria);
        const Shown paused = shownBy(w);

        // The dialog opens on the same criteria and sort; "OK" comes before any pause.
        dialog = openSearch(BtnRicerca(w), false);
        QVERIFY(dialog);
        press(*dialog, "BtnOK");
        QVERIFY(OperationEnds(w));
        QCOMPARE(program().preparedReadsRun(), runs + 1);
        QCOMPARE(pageSent(w), expected);
        const Shown immediate = shownBy(w);
        QCOMPARE(paused.count, immediate.count);
        QCOMPARE(paused.page, immediate.page);
        QCOMPARE(paused.fields.size(), immediate.fields.size());
        for (qsizetype field = 0; field < paused.fields.size(); ++field) {
            QCOMPARE(paused.fields.at(field).name, immediate.fields.at(field).name);
            QVERIFY(paused.fields.at(field).type == immediate.fields.at(field).type);
        }
        QVERIFY(paused.rows == immediate.rows);
        QCOMPARE(problems(notices), QStringList());
    }

    // Criteria changed once their page was prepared: the new page is prepared and the old one
    // freed on the server, and "OK" runs the new one with its rows.
    void changedCriteriaPrepareTheNewPage() {
        ScriptedNotices notices;
        TFMain& w = signedInWindow();
        const QString first = firstPage({.descrizione = u"ZZTRENTA"_s}, u"DESCRIZIONE"_s);
        const QString second = firstPage({.descrizione = u"ZZVENTICINQUE 2"_s}, u"DESCRIZIONE"_s);

        QWidget* dialog = openSearch(BtnConferma(w));
        QVERIFY(dialog);
        ShopFixture::setBox(*dialog, u"EditDescrizione"_s, u"ZZTRENTA"_s);
        QVERIFY(preparedAs(first));
        auto* description = dialog->findChild<QLineEdit*>(u"EditDescrizione"_s);
        description->selectAll();
        QTest::keyClicks(description, u"ZZVENTICINQUE 2"_s);
        QVERIFY(preparedAs(second));
        QCOMPARE(onServer(first), 0);
        QCOMPARE(onServer(second), 1);

        const quint64 runs = program().preparedReadsRun();
        press(*dialog, "BtnOK");
        QVERIFY(OperationEnds(w));
        QCOMPARE(program().preparedReadsRun(), runs + 1);
        QCOMPARE(pageSent(w), second);
        showsServerPage(w, second, {.descrizione = u"ZZVENTICINQUE 2"_s});
        QCOMPARE(problems(notices), QStringList());
    }

    // The server killed and started again while the dialog is open, after the prepare: the
    // statement prepared on the dead connection is not run on the new one; "OK" reads the page
    // there, prepared with its run, and nothing is told.
    void lostServerReadsThePageOnANewConnection() {
        ScriptedNotices notices;
        TFMain& w = signedInWindow();
        const QString sql = firstPage({.descrizione = u"ZZTRENTA"_s}, u"DESCRIZIONE"_s);
        QWidget* dialog = openSearch(BtnConferma(w));
        QVERIFY(dialog);
        ShopFixture::setBox(*dialog, u"EditDescrizione"_s, u"ZZTRENTA"_s);
        QVERIFY(preparedAs(sql));

        m_shop->server().kill();
        m_shop->server().restart();
        QCOMPARE(onServer(sql), 0);
        press(*dialog, "BtnOK");
        QVERIFY(OperationEnds(w));
        QCOMPARE(problems(notices), QStringList());
        QCOMPARE(pageSent(w), sql);
        showsServerPage(w, sql, {.descrizione = u"ZZTRENTA"_s});
        QCOMPARE(program().preparedReadText(), QString());
    }

    // "Annulla" frees what was prepared: the program holds nothing prepared from then on, and the
    // server has let the statement go once the connection's next request took the free there.
    void cancelFreesThePreparedPage() {
        ScriptedNotices notices;
        TFMain& w = signedInWindow();
        const QString cancelled = firstPage({.descrizione = u"ZZTRENTA"_s}, u"DESCRIZIONE"_s);
        QWidget* dialog = openSearch(BtnConferma(w));
        QVERIFY(dialog);
        ShopFixture::setBox(*dialog, u"EditDescrizione"_s, u"ZZTRENTA"_s);
        QVERIFY(preparedAs(cancelled));
        press(*dialog, "BtnCancel");
        QVERIFY(OperationEnds(w));
        QCOMPARE(program().preparedReadText(), QString());

        const QString next = firstPage({.descrizione = u"ZZVENTICINQUE 3"_s}, u"DESCRIZIONE"_s);
        dialog = openSearch(BtnRicerca(w));
        QVERIFY(dialog);
        ShopFixture::setBox(*dialog, u"EditDescrizione"_s, u"ZZVENTICINQUE 3"_s);
        QVERIFY(preparedAs(next));
        QCOMPARE(onServer(cancelled), 0);
        QCOMPARE(onServer(next), 1);
        press(*dialog, "BtnCancel");
        QVERIFY(OperationEnds(w));
        QCOMPARE(program().preparedReadText(), QString());
    }

    // A check that refuses the credentials closes the dialog: criteria typed meanwhile are never
    // prepared for a customer nobody let in. The server stands still until they are typed, so
    // that the check answers after them.
    void refusedCheckPreparesNothing() {
        ScriptedNotices notices;
        TFMain& w = signedInWindow(u"sbagliata"_s);
        const QString sql = firstPage({.descrizione = u"ZZVENTICINQUE 0"_s}, u"DESCRIZIONE"_s);
        m_shop->server().freeze(true);
        QWidget* dialog = openSearch(BtnConferma(w));
        if (dialog)
            ShopFixture::setBox(*dialog, u"EditDescrizione"_s, u"ZZVENTICINQUE 0"_s);
        m_shop->server().freeze(false);
        QVERIFY(dialog);
        QVERIFY(OperationEnds(w));
        QVERIFY(!dialog->isVisible());
        QCOMPARE(problems(notices).size(), 1);
        QCOMPARE(program().preparedReadText(), QString());
        QCOMPARE(onServer(sql), 0);
    }
};

QTEST_MAIN(tst_PrepareAhead)
#include "tst_prepareahead.moc"
