#include "ShopFixture.h"
#include "catalogue/ArticleQuery.h"
#include "catalogue/SearchCondition.h"
#include "data/Queries.h"
#include "forms/SearchDialog.h"
#include "support/Await.h"
#include "support/SameRows.h"
#include "support/ScriptedNotices.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QTest>

#include <algorithm>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 kCartOwner = 5001; // the cart of customer 1001 in the kit
constexpr int kRows = 10;
// How long a prepare, or a dialog, is waited for before the test gives up on it.
constexpr int kPatienceMs = 20'000;

// The statements the server holds for the program's connections, as an administrator sees them:
// the connections of this process but the test's own, each statement with the records it has read.
// A statement prepared and not run has read none. The server takes its monitoring snapshot once per
// transaction, and each look runs in a transaction of its own.
const QString kServerStatements =
    QStringLiteral("SELECT S.MON$ATTACHMENT_ID, S.MON$STATEMENT_ID, S.MON$SQL_TEXT, "
                   "R.MON$RECORD_SEQ_READS + R.MON$RECORD_IDX_READS FROM MON$STATEMENTS S "
                   "JOIN MON$ATTACHMENTS A ON A.MON$ATTACHMENT_ID = S.MON$ATTACHMENT_ID "
                   "JOIN MON$RECORD_STATS R ON R.MON$STAT_ID = S.MON$STAT_ID "
                   "WHERE A.MON$ATTACHMENT_ID <> CURRENT_CONNECTION AND A.MON$REMOTE_PID = %1");

// A statement the server holds for the program.
struct ServerStatement {
    qint64 attachment = 0;
    qint64 id = 0;
    QString text;
    qint64 reads = 0;
};

// The prepares and the finished runs of statements on the central database from its start on, as
// an administrator follows them with the server's trace (fbtracemgr): each with its connection,
// its statement's number on the server (MON$ATTACHMENT_ID and MON$STATEMENT_ID) and its text.
class StatementTrace {
public:
    struct Event {
        QString kind;
        qint64 attachment = 0;
        qint64 statement = 0;
        QString text;
    };

    // Traces the database file `fileName` on `server`; the events come from the moment the trace
    // session has started on it.
    StatementTrace(const FirebirdServer& server, const QString& fileName) {
        if (!m_config.open())
            throw std::runtime_error("no file for the trace's configuration");
        m_config.write(QStringLiteral("database = %[\\\\/]%1\n{\n  enabled = true\n"
                                      "  log_statement_prepare = true\n"
                                      "  log_statement_finish = true\n"
                                      "  max_sql_length = 65000\n  time_threshold = 0\n}\n")
                           .arg(fileName)
                           .toUtf8());
        m_config.close();
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(u"fbtracemgr"_s,
                        {u"-se"_s, u"%1/%2:service_mgr"_s.arg(server.host()).arg(server.port()),
                         u"-user"_s, u"SYSDBA"_s, u"-password"_s, server.password(), u"-start"_s,
                         u"-config"_s, m_config.fileName()});
        const bool started = QTest::qWaitFor(
            [this] {
                m_output += m_process.readAll();
                return m_output.contains("Trace session ID") ||
                       m_process.state() == QProcess::NotRunning;
            },
            kPatienceMs);
        if (!started || m_process.state() == QProcess::NotRunning)
            throw std::runtime_error("the trace did not start: " + m_output.toStdString());
    }
    ~StatementTrace() {
        m_process.kill();
        m_process.waitForFinished();
    }
    StatementTrace(const StatementTrace&) = delete;
    StatementTrace& operator=(const StatementTrace&) = delete;

    // What the trace has told so far.
    QList<Event> events() {
        m_output += m_process.readAll();
        static const QRegularExpression header(uR"(^\d{4}-\d\d-\d\dT\S+ \(\S+\) (\w+)$)"_s,
                                               QRegularExpression::MultilineOption);
        static const QRegularExpression attachment(uR"(\(ATT_(\d+),)"_s);
        static const QRegularExpression statement(uR"(^Statement (\d+):$)"_s,
                                                  QRegularExpression::MultilineOption);
        const QString output = QString::fromUtf8(m_output);
        QList<QRegularExpressionMatch> headers;
        for (const QRegularExpressionMatch& match : header.globalMatch(output))
            headers << match;
        QList<Event> events;
        for (qsizetype i = 0; i < headers.size(); ++i) {
            const qsizetype end =
                i + 1 < headers.size() ? headers.at(i + 1).capturedStart() : output.size();
            const QString block =
                output.mid(headers.at(i).capturedEnd(), end - headers.at(i).capturedEnd());
            const QRegularExpressionMatch onAttachment = attachment.match(block);
            const QRegularExpressionMatch ofStatement = statement.match(block);
            if (!onAttachment.hasMatch() || !ofStatement.hasMatch())
                continue;
            const qsizetype rule = block.indexOf(u"\n---"_s, ofStatement.capturedEnd());
            events << Event{headers.at(i).captured(1), onAttachment.captured(1).toLongLong(),
                            ofStatement.captured(1).toLongLong(),
                            rule < 0 ? QString() : block.mid(block.indexOf(u'\n', rule + 1) + 1)};
        }
        return events;
    }

private:
    QTemporaryFile m_config;
    QProcess m_process;
    QByteArray m_output;
};

// Whether the traced text `traced`, followed by what the trace adds (rows fetched, times), is the
// statement `sql`: the trace may change its line ends.
bool TracedAs(const QString& traced, const QString& sql) {
    const auto bare = [](QString text) {
        text.remove(QRegularExpression(u"\\s"_s));
        return text;
    };
    return bare(traced).startsWith(bare(sql));
}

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

    // The statements with the text `sql` the server holds for the program, on its connection
    // `attachment` only when given.
    QList<ServerStatement> onServer(const QString& sql,
                                    std::optional<qint64> attachment = std::nullopt) {
        const DataSet rows =
            m_shop->centralRows(kServerStatements.arg(QCoreApplication::applicationPid()));
        QList<ServerStatement> statements;
        for (qsizetype row = 0; row < rows.recordCount(); ++row) {
            const DataSet::Row& values = rows.row(row);
            const ServerStatement statement{values.at(0).toLongLong(), values.at(1).toLongLong(),
                                            values.at(2).toString(), values.at(3).toLongLong()};
            if (statement.text == sql && (!attachment || statement.attachment == *attachment))
                statements << statement;
        }
        return statements;
    }

    // Once the program's connection holds `sql` prepared and not run, the server's statement;
    // none when it never comes.
    std::optional<ServerStatement> preparedAs(const QString& sql) {
        std::optional<ServerStatement> prepared;
        const bool came = QTest::qWaitFor(
            [&] {
                QList<ServerStatement> statements = onServer(sql);
                statements.removeIf([](const ServerStatement& s) { return s.reads > 0; });
                if (statements.size() == 1)
                    prepared = statements.front();
                return prepared.has_value();
            },
            kPatienceMs);
        return came ? prepared : std::nullopt;
    }

    // Waits until the server holds no statement with the text `sql` for the program, on its
    // connection `attachment` only when given: a free goes to the connection's thread, and from
    // there to the server.
    bool goneFromServer(const QString& sql, std::optional<qint64> attachment = std::nullopt) {
        return QTest::qWaitFor([&] { return onServer(sql, attachment).isEmpty(); }, kPatienceMs);
    }
    bool goneFromServer(const ServerStatement& prepared) {
        return goneFromServer(prepared.text, prepared.attachment);
    }

    // The trace's prepares and finished runs of `sql` on the program's connection `attachment`,
    // as "PREPARE_STATEMENT 12" and "EXECUTE_STATEMENT_FINISH 12" with the statement's number,
    // once `runs` runs have finished there; what came when they do not.
    static QStringList traced(StatementTrace& trace, const QString& sql, qint64 attachment,
                              int runs) {
        QStringList steps;
        const auto read = [&] {
            steps.clear();
            int finished = 0;
            for (const StatementTrace::Event& event : trace.events()) {
                if (event.attachment != attachment || !TracedAs(event.text, sql))
                    continue;
                steps << u"%1 %2"_s.arg(event.kind).arg(event.statement);
                finished += event.kind == u"EXECUTE_STATEMENT_FINISH"_s ? 1 : 0;
            }
            return finished >= runs;
        };
        if (!QTest::qWaitFor(read, kPatienceMs))
            steps << u"(fewer runs than %1)"_s.arg(runs);
        return steps;
    }
    static QString step(const char* kind, qint64 statement) {
        return u"%1 %2"_s.arg(QLatin1StringView(kind)).arg(statement);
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
    // one "OK" sends, the server holds it before "OK", and nothing of it is left there after. The
    // same search with "OK" at once, before any pause, finds nothing prepared and shows the very
    // same labels, columns and rows.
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
        StatementTrace trace(m_shop->server(), u"central.fdb"_s);

        QWidget* dialog = openSearch(BtnConferma(w));
        QVERIFY(dialog);
        ShopFixture::setBox(*dialog, u"CBoxOrder"_s, order);
        ShopFixture::setBox(*dialog, box, text);
        const std::optional<ServerStatement> prepared = preparedAs(expected);
        QVERIFY(prepared);
        press(*dialog, "BtnOK");
        QVERIFY(OperationEnds(w));
        // "OK" ran the very statement prepared before it, and prepared nothing anew.
        const QString prepare = step("PREPARE_STATEMENT", prepared->id);
        const QString run = step("EXECUTE_STATEMENT_FINISH", prepared->id);
        QCOMPARE(traced(trace, expected, prepared->attachment, 1), QStringList({prepare, run}));
        QVERIFY(goneFromServer(*prepared));
        QCOMPARE(pageSent(w), expected);
        showsServerPage(w, expected, criteria);
        const Shown paused = shownBy(w);

        // The dialog opens on the same criteria and sort; "OK" comes before any pause, with
        // nothing of that text prepared.
        dialog = openSearch(BtnRicerca(w), false);
        QVERIFY(dialog);
        QCOMPARE(onServer(expected, prepared->attachment).size(), 0);
        press(*dialog, "BtnOK");
        QVERIFY(OperationEnds(w));
        // The page was read by a statement prepared once "OK" came, and run with it.
        const QStringList steps = traced(trace, expected, prepared->attachment, 2);
        QCOMPARE(steps.size(), 4);
        QCOMPARE(steps.mid(0, 2), QStringList({prepare, run}));
        const qint64 again = steps.at(2).section(u' ', 1).toLongLong();
        QVERIFY(again != prepared->id);
        QCOMPARE(steps.mid(2), QStringList({step("PREPARE_STATEMENT", again),
                                            step("EXECUTE_STATEMENT_FINISH", again)}));
        QVERIFY(goneFromServer(*prepared));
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
        StatementTrace trace(m_shop->server(), u"central.fdb"_s);

        QWidget* dialog = openSearch(BtnConferma(w));
        QVERIFY(dialog);
        ShopFixture::setBox(*dialog, u"EditDescrizione"_s, u"ZZTRENTA"_s);
        const std::optional<ServerStatement> firstPrepared = preparedAs(first);
        QVERIFY(firstPrepared);
        auto* description = dialog->findChild<QLineEdit*>(u"EditDescrizione"_s);
        description->selectAll();
        QTest::keyClicks(description, u"ZZVENTICINQUE 2"_s);
        const std::optional<ServerStatement> secondPrepared = preparedAs(second);
        QVERIFY(secondPrepared);
        QCOMPARE(secondPrepared->attachment, firstPrepared->attachment);
        QCOMPARE(onServer(first, firstPrepared->attachment).size(), 0);

        press(*dialog, "BtnOK");
        QVERIFY(OperationEnds(w));
        QCOMPARE(traced(trace, second, secondPrepared->attachment, 1),
                 QStringList({step("PREPARE_STATEMENT", secondPrepared->id),
                              step("EXECUTE_STATEMENT_FINISH", secondPrepared->id)}));
        QVERIFY(goneFromServer(*secondPrepared));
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
        const std::optional<ServerStatement> prepared = preparedAs(sql);
        QVERIFY(prepared);

        m_shop->server().kill();
        m_shop->server().restart();
        QCOMPARE(onServer(sql).size(), 0);
        press(*dialog, "BtnOK");
        QVERIFY(OperationEnds(w));
        QCOMPARE(problems(notices), QStringList());
        QCOMPARE(pageSent(w), sql);
        showsServerPage(w, sql, {.descrizione = u"ZZTRENTA"_s});
        QVERIFY(goneFromServer(sql));
    }

    // "Annulla" frees what was prepared, on the server too, and the next dialog prepares on the
    // same connection again.
    void cancelFreesThePreparedPage() {
        ScriptedNotices notices;
        TFMain& w = signedInWindow();
        const QString cancelled = firstPage({.descrizione = u"ZZTRENTA"_s}, u"DESCRIZIONE"_s);
        QWidget* dialog = openSearch(BtnConferma(w));
        QVERIFY(dialog);
        ShopFixture::setBox(*dialog, u"EditDescrizione"_s, u"ZZTRENTA"_s);
        const std::optional<ServerStatement> first = preparedAs(cancelled);
        QVERIFY(first);
        press(*dialog, "BtnCancel");
        QVERIFY(OperationEnds(w));
        QVERIFY(goneFromServer(*first));

        const QString next = firstPage({.descrizione = u"ZZVENTICINQUE 3"_s}, u"DESCRIZIONE"_s);
        dialog = openSearch(BtnRicerca(w));
        QVERIFY(dialog);
        ShopFixture::setBox(*dialog, u"EditDescrizione"_s, u"ZZVENTICINQUE 3"_s);
        const std::optional<ServerStatement> second = preparedAs(next);
        QVERIFY(second);
        QCOMPARE(second->attachment, first->attachment);
        QCOMPARE(onServer(cancelled, first->attachment).size(), 0);
        press(*dialog, "BtnCancel");
        QVERIFY(OperationEnds(w));
        QVERIFY(goneFromServer(*second));
        QCOMPARE(problems(notices), QStringList());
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
        QCOMPARE(onServer(sql).size(), 0);
    }
};

QTEST_MAIN(tst_PrepareAhead)
#include "tst_prepareahead.moc"
