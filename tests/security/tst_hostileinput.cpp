#include "catalogue/ArticleQuery.h"
#include "catalogue/ArticleSearch.h"
#include "catalogue/SearchCondition.h"
#include "data/ErrorLog.h"
#include "data/InputText.h"
#include "search/ShopFixture.h"
#include "support/Await.h"
#include "support/HostileTexts.h"
#include "support/ScriptedNotices.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The boxes of the search dialog, in the order of the criteria.
const QStringList kDialogBoxes = {u"EditID"_s,    u"EditBarcode"_s, u"EditCodiceISP"_s,
                                  u"EditMarca"_s, u"EditCodProd"_s, u"EditDescrizione"_s};

// How many characters each of them takes.
const QHash<QString, int> kWidths = {
    {u"EditID"_s, InputWidth::Id},
    {u"EditBarcode"_s, InputWidth::Barcode},
    {u"EditCodiceISP"_s, InputWidth::CodiceISP},
    {u"EditMarca"_s, InputWidth::Marca},
    {u"EditCodProd"_s, InputWidth::CodProd},
    {u"EditDescrizione"_s, InputWidth::Descrizione},
};

QLineEdit* lineOf(QWidget* box) {
    if (auto* combo = qobject_cast<QComboBox*>(box))
        return combo->lineEdit();
    return qobject_cast<QLineEdit*>(box);
}

// Puts `text` into the box the way a paste does: limited, filtered, validated.
void paste(QLineEdit* edit, const QString& text) {
    edit->clear();
    edit->insert(text);
}

const QStringList kRefusals = {kNoCriteria, kDescrizioneTooShort, kCodeTooShort};

} // namespace

// Every hostile text through every box of the search dialog and of the sign-in, on the real
// window and server: each is searched as the text it is or refused with a message, nothing is
// written to either database, and the server goes on answering.
class tst_HostileInput : public QObject {
    Q_OBJECT

    std::unique_ptr<ShopFixture> m_shop;

    // Rows written to each database since it was opened, and the rows of the tables the program
    // reads: none of them may change.
    QList<qint64> footprint() {
        static const QString writes =
            u"SELECT r.MON$RECORD_INSERTS, r.MON$RECORD_UPDATES, r.MON$RECORD_DELETES FROM "
            u"MON$DATABASE d JOIN MON$RECORD_STATS r ON r.MON$STAT_ID = d.MON$STAT_ID"_s;
        QList<qint64> values;
        DataSet rows;
        Await(m_shop->central().runAsync(writes, rows));
        for (const QVariant& v : rows.row(0))
            values << v.toLongLong();
        Await(m_shop->central().runAsync(
            u"SELECT (SELECT COUNT(*) FROM ArtGen), (SELECT COUNT(*) FROM "
            u"BarGen), (SELECT COUNT(*) FROM CliLib) FROM RDB$DATABASE"_s,
            rows));
        for (const QVariant& v : rows.row(0))
            values << v.toLongLong();
        Await(m_shop->depot().openAsync(writes, rows));
        for (const QVariant& v : rows.row(0))
            values << v.toLongLong();
        Await(m_shop->depot().openAsync(
            u"SELECT (SELECT COUNT(*) FROM Clienti), (SELECT COUNT(*) FROM "
            u"Agenti), (SELECT COUNT(*) FROM Articoli) FROM RDB$DATABASE"_s,
            rows));
        for (const QVariant& v : rows.row(0))
            values << v.toLongLong();
        return values;
    }

    // One search with `text` pasted into the dialog's box `name`.
    void searchWith(TFMain& w, const QString& name, const QString& text) {
        ScriptedNotices notices;
        QString kept;
        SearchCriteria criteria;
        ShopFixture::answerOrCancelSearch([&](QWidget& dialog) {
            QLineEdit* edit = lineOf(dialog.findChild<QWidget*>(name));
            paste(edit, text);
            kept = edit->text();
        });
        const QString before = LabelCountRec(w)->text();
        BtnRicerca(w)->click();
        QVERIFY(OperationEnds(w));

        QCOMPARE(notices.texts(NoticeKind::Error), QStringList());
        for (const QChar c : std::as_const(kept))
            QVERIFY(c.unicode() <= 0xFF);
        QVERIFY(kept.size() <= kWidths.value(name));
        criteria.text(static_cast<Criterion>(kDialogBoxes.indexOf(name))) = kept;
        const SearchCondition condition = BuildSearchCondition(criteria);
        if (!condition.accepted()) {
            QCOMPARE(notices.notices.size(), 1);
            QVERIFY2(kRefusals.contains(notices.notices.at(0).text),
                     qPrintable(notices.notices.at(0).text));
            QCOMPARE(LabelCountRec(w)->text(), before);
            return;
        }
        // Searched as the text the box kept: the articles of the condition of those criteria,
        // counted as the central database counts them, and paged.
        const DataSet counted = m_shop->centralRows(ArticleQuery::CountStatement(
            u"WHERE "_s + condition.where, SearchedBarcode(criteria).has_value()));
        QCOMPARE(LabelCountRec(w)->text(),
                 ArticleCountText(static_cast<qint32>(counted.row(0).at(0).toLongLong())));
        QVERIFY(LabelCountRec(w)->text().startsWith(u"N. "_s));
        for (const auto& notice : notices.notices)
            QCOMPARE(notice.text, kNothingFound);
    }

private Q_SLOTS:
    void initTestCase() { m_shop = std::make_unique<ShopFixture>(20); }
    void cleanupTestCase() { m_shop.reset(); }

    // A sign-in statement that fails (here on a server that went away) shows, copies and logs its
    // text with the password masked, and nothing else of it changed.
    void failedSignInHidesThePassword() {
        QTemporaryDir logDir;
        ErrorLogFileName = logDir.filePath(u"errori.log"_s);
        const auto restoreLog = qScopeGuard([] { ErrorLogFileName.clear(); });
        ScriptedNotices notices;
        TFMain& w = m_shop->start();
        EditIDCliente(w)->setText(u"1001"_s);
        paste(EditPassword(w), u"se'greto"_s);
        m_shop->server().kill();
        BtnConferma(w)->click();
        QVERIFY(OperationEnds(w));
        m_shop->server().restart();

        const QString masked = u"SELECT ID FROM Clienti WHERE ID=1001 AND Password='***'"_s;
        QStringList shown = notices.texts(NoticeKind::Error);
        QCOMPARE(shown.size(), 1);
        QFile log(ErrorLogFileName);
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString logged = QString::fromLocal8Bit(log.readAll());
        QCOMPARE(notices.copied, QStringList{masked});
        for (const QString& text : {shown.at(0), logged}) {
            QVERIFY2(text.contains(u"Errore rilevato durante la query SQL:\r"_s + masked +
                                   u"\r==========\r"_s),
                     qPrintable(text));
            QVERIFY2(!text.contains(u"greto"_s), qPrintable(text));
        }
    }

    void throughEveryBox_data() {
        QTest::addColumn<QString>("text");
        for (const HostileText& hostile : hostileTexts())
            QTest::newRow(hostile.name) << hostile.text;
    }
    void throughEveryBox() {
        QFETCH(QString, text);
        const QList<qint64> before = footprint();
        TFMain& w = m_shop->start();

        // The sign-in: the password of a customer and of an agent, and the two ID boxes.
        struct SignInCase {
            QString customer;
            QString agent;
            QString password;
            QLineEdit* (*box)(const QWidget&);
        };
        const QList<SignInCase> signIns = {
            {u"1001"_s, {}, {}, &EditPassword},
            {u"1001"_s, u"501"_s, {}, &EditPassword},
            {{}, {}, u"demo"_s, &EditIDCliente},
            {u"1001"_s, {}, u"agente"_s, &EditIdAgente},
        };
        for (const SignInCase& signIn : signIns) {
            ScriptedNotices notices;
            EditIDCliente(w)->setText(signIn.customer);
            EditIdAgente(w)->setText(signIn.agent);
            EditPassword(w)->setText(signIn.password);
            QLineEdit* target = signIn.box(w);
            paste(target, text);
            QVERIFY(target->text().size() <= target->maxLength());
            bool searchOpened = false;
            ShopFixture::cancelSearch(&searchOpened);
            BtnConferma(w)->click();
            QVERIFY(OperationEnds(w));
            QCOMPARE(notices.texts(NoticeKind::Error), QStringList());
            // Either signed in with what the boxes hold, or told that it could not be.
            if (!searchOpened) {
                QCOMPARE(notices.notices.size(), 1);
                QCOMPARE(notices.notices.at(0).kind, NoticeKind::Warning);
            }
        }

        // The dialog's boxes, signed in as a customer.
        EditIDCliente(w)->setText(u"1001"_s);
        EditIdAgente(w)->clear();
        EditPassword(w)->setText(u"demo"_s);
        ShopFixture::cancelSearch();
        BtnConferma(w)->click();
        QVERIFY(OperationEnds(w));
        for (const QString& name : kDialogBoxes) {
            searchWith(w, name, text);
            if (QTest::currentTestFailed())
                QFAIL(qPrintable(u"in the box "_s + name));
        }

        QCOMPARE(footprint(), before);
    }
};

QTEST_MAIN(tst_HostileInput)
#include "tst_hostileinput.moc"
