#include "../search/ShopFixture.h"
#include "forms/InputQuantita.h"
#include "support/ScriptedNotices.h"
#include "support/WhenOpen.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

using Cart = ShopFixture::Cart;

QLineEdit* EditOrdineRapido(const QWidget& w) {
    return mainWindowPart<QLineEdit>(w, "EditOrdineRapido");
}

QWidget* focused() {
    return QApplication::focusWidget();
}

// What the quantity dialog showed when it opened.
struct Asked {
    QString proposed;
    QString article;
};

// Answers every quantity dialog that opens: keeps what it showed, types `typed` over the
// proposed quantity unless empty, and confirms with Enter.
class QuantityAnswer {
public:
    explicit QuantityAnswer(QString typed = {})
        : m_answer(u"FInputQuantita"_s, [this, typed](TFInputQuantita& dialog) {
              auto* edit = dialog.findChild<QLineEdit*>(u"EditQuantita"_s);
              asked.append({edit->text(), dialog.findChild<QLabel*>(u"LabelMsg"_s)->text()});
              if (!typed.isEmpty()) {
                  edit->selectAll();
                  QTest::keyClicks(edit, typed);
              }
              QTest::keyClick(edit, Qt::Key_Return);
          }) {}

    QList<Asked> asked;

private:
    WhenOpen<TFInputQuantita> m_answer;
};

} // namespace

// The quick order's box in the main window, on a real server, driven by the keys a person or a
// barcode scanner sends: the code, Enter, the quantity dialog, Enter, and the box ready again.
class tst_QuickOrderBox : public QObject {
    Q_OBJECT

    std::unique_ptr<ShopFixture> m_shop;
    QList<qint64> m_articles; // IdArtDep of the searched articles, in the grid's order

    DataSet central(const QString& sql) { return m_shop->centralRows(sql); }

    TFMain& signIn() {
        TFMain& w = m_shop->startAndSearch(u"EditDescrizione"_s, u"ZZRAPIDO"_s);
        w.activateWindow();
        if (!QTest::qWaitForWindowActive(&w))
            qFatal("the main window is not active");
        return w;
    }

    // Ctrl+R, then the code and Enter as a scanner sends them, and the order they start to its
    // end.
    static void scan(TFMain& w, const QString& code) {
        QTest::keyClick(&w, Qt::Key_R, Qt::ControlModifier);
        QCOMPARE(focused(), static_cast<QWidget*>(EditOrdineRapido(w)));
        QTest::keyClicks(focused(), code);
        QTest::keyClick(focused(), Qt::Key_Return);
        QVERIFY(OperationEnds(w));
    }

    // The quantity the grid shows for the page's row `row`.
    static qint64 shownQuantity(const TFMain& w, int row) {
        const DataSet& page = pageQuery(w);
        return page.row(row).at(page.fieldIndex(u"QUANTITA"_s)).toLongLong();
    }

    // The box has the keyboard of its window and holds `code`, selected whole.
    static void boxReadyWith(const TFMain& w, const QString& code) {
        QTRY_COMPARE(w.focusWidget(), static_cast<QWidget*>(EditOrdineRapido(w)));
        QCOMPARE(EditOrdineRapido(w)->text(), code);
        QCOMPARE(EditOrdineRapido(w)->selectedText(), code);
    }

private Q_SLOTS:
    void initTestCase() {
        m_shop = std::make_unique<ShopFixture>(40);
        central(u"UPDATE ArtGen SET QMinAcq=0"_s);
        central(u"UPDATE ArtGen SET Descrizione='ZZRAPIDO ' || ID WHERE ID <= 4"_s);
        ScriptedNotices notices;
        TFMain& w = signIn();
        m_articles = shownArticles(w);
        QCOMPARE(m_articles.size(), 4);
        // The second article is sold by six and has a barcode of its own, the third a catalogue
        // code of its own.
        central(u"UPDATE ArtGen SET QMinAcq=6 WHERE IdArtDep=%1"_s.arg(m_articles[1]));
        central(u"INSERT INTO BarGen (IdDeposito, IdArtDep, Tipo, Barcode) SELECT IdDeposito, "
                u"IdArtDep, 9, '8099999999994' FROM ArtGen WHERE IdArtDep=%1"_s.arg(m_articles[1]));
        central(
            u"UPDATE ArtGen SET CodiceISP='ISP.RAPIDO/3' WHERE IdArtDep=%1"_s.arg(m_articles[2]));
    }
    void init() { m_shop->fillCart({}, {}); }
    void cleanupTestCase() { m_shop.reset(); }

    // The box stands first in the bar under the toolbar, with its caption, and its hint names
    // what it takes and its key.
    void boxAtTheLeftOfTheBar() {
        ScriptedNotices notices;
        TFMain& w = signIn();
        auto* bar = mainWindowPart<QFrame>(w, "PanelRapido");
        QVERIFY(bar->isVisible());
        QCOMPARE(bar->layout()->itemAt(0)->widget()->objectName(), u"LabelOrdineRapido"_s);
        QCOMPARE(bar->layout()->itemAt(1)->widget(), static_cast<QWidget*>(EditOrdineRapido(w)));
        QCOMPARE(mainWindowPart<QLabel>(w, "LabelOrdineRapido")->text(), u"Ordine rapido"_s);
        const QString hint = EditOrdineRapido(w)->toolTip();
        for (const QString& word :
             {u"codice a barre"_s, u"codice catalogo"_s, u"ID Dep."_s, u"Ctrl+R"_s, u"Invio"_s})
            QVERIFY2(hint.contains(word), qPrintable(hint));
    }

    // Each kind of code, typed with Enter: the dialog names the article and proposes its
    // minimum, Enter puts it into the cart, the grid's row shows it, and the box is empty with the
    // keyboard for the next code. Enter in the box opens no search.
    void ordersByCode_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("proposed");
        QTest::newRow("barcode") << 1 << u"8099999999994"_s << u"6"_s;
        QTest::newRow("catalogue code") << 2 << u"isp.rapido/3"_s << u"1"_s;
        QTest::newRow("ID Dep.") << 0 << QString() << u"1"_s;
    }
    void ordersByCode() {
        QFETCH(int, row);
        QFETCH(QString, code);
        QFETCH(QString, proposed);
        if (code.isEmpty())
            code = QString::number(m_articles[row]);
        ScriptedNotices notices;
        TFMain& w = signIn();
        bool searchOpened = false;
        ShopFixture::cancelSearch(&searchOpened);
        const QuantityAnswer answer;
        scan(w, code);
        QTRY_COMPARE(m_shop->storedCart(), (Cart{{m_articles[row], proposed.toLongLong()}}));
        QCOMPARE(answer.asked.size(), 1);
        QCOMPARE(answer.asked[0].proposed, proposed);
        QVERIFY2(answer.asked[0].article.startsWith(u"ZZRAPIDO "_s),
                 qPrintable(answer.asked[0].article));
        QVERIFY(
            answer.asked[0].article.contains(u"\nID Dep. "_s + QString::number(m_articles[row])));
        QCOMPARE(notices.texts(NoticeKind::Warning), QStringList());
        QTRY_COMPARE(shownQuantity(w, row), proposed.toLongLong());
        QTRY_VERIFY(!OpenWindow<TFInputQuantita>(u"FInputQuantita"_s));
        boxReadyWith(w, QString());
        QVERIFY(!searchOpened);
    }

    // An unknown code says so and stays in the box, selected, with the keyboard: the next code
    // typed replaces it.
    void unknownCodeStays() {
        ScriptedNotices notices;
        TFMain& w = signIn();
        const QuantityAnswer answer;
        scan(w, u"NONESISTE"_s);
        QTRY_COMPARE(notices.texts(NoticeKind::Warning).size(), 1);
        QVERIFY(notices.texts(NoticeKind::Warning)[0].startsWith(u"Articolo non trovato: "_s));
        boxReadyWith(w, u"NONESISTE"_s);
        QVERIFY(answer.asked.isEmpty());
        QCOMPARE(m_shop->storedCart(), Cart{});

        QTest::keyClicks(focused(), QString::number(m_articles[3]));
        QTest::keyClick(focused(), Qt::Key_Return);
        QVERIFY(OperationEnds(w));
        QTRY_COMPARE(m_shop->storedCart(), (Cart{{m_articles[3], 1}}));
        boxReadyWith(w, QString());
    }

    // A quantity the rules refuse shows the rule's warning and writes nothing; the code stays for
    // another quantity.
    void refusedQuantityWritesNothing() {
        ScriptedNotices notices;
        TFMain& w = signIn();
        const QString code = QString::number(m_articles[1]);
        {
            const QuantityAnswer answer(u"4"_s);
            scan(w, code);
            QTRY_COMPARE(notices.texts(NoticeKind::Warning),
                         QStringList{u"Quantità minima acquistabile: 6"_s});
            QTRY_VERIFY(!OpenWindow<TFInputQuantita>(u"FInputQuantita"_s));
        }
        QCOMPARE(m_shop->storedCart(), Cart{});
        QCOMPARE(shownQuantity(w, 1), 0);
        boxReadyWith(w, code);
    }

    // Codes one after another, each ended by Enter and its dialog confirmed with Enter, need no
    // other key: the second article of the same code adds one more minimum on top.
    void codesOneAfterAnother() {
        ScriptedNotices notices;
        TFMain& w = signIn();
        const QuantityAnswer answer;
        scan(w, u"8099999999994"_s);
        QTRY_COMPARE(m_shop->storedCart(), (Cart{{m_articles[1], 6}}));
        for (const QString& code : {QString::number(m_articles[0]), u"8099999999994"_s}) {
            QTRY_COMPARE(focused(), static_cast<QWidget*>(EditOrdineRapido(w)));
            QTest::keyClicks(focused(), code);
            QTest::keyClick(focused(), Qt::Key_Return);
            QVERIFY(OperationEnds(w));
            QTRY_VERIFY(EditOrdineRapido(w)->text().isEmpty());
        }
        QTRY_COMPARE(m_shop->storedCart(), (Cart{{m_articles[0], 1}, {m_articles[1], 12}}));
        QCOMPARE(answer.asked.size(), 3);
        QCOMPARE(answer.asked[2].proposed, u"12"_s);
        QVERIFY(answer.asked[2].article.endsWith(u" - nel carrello: 6"_s));
        QCOMPARE(notices.texts(NoticeKind::Warning), QStringList());
    }
};

QTEST_MAIN(tst_QuickOrderBox)
#include "tst_quickorderbox.moc"
