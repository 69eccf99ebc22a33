/*
 * Checks the update module's pure text and number helpers with Qt data-driven tests: parsing an
 * installer file name into its version, comparing version texts with the running program's,
 * turning a version number into a file version, and building the download progress texts. Each
 * `_data` slot fills a table of rows, and QTest runs the slot of the same name once per row,
 * fetching the columns and comparing one helper call with the expected value. No helper keeps
 * state between rows, so rows can be added in any order.
 */
#include "data/ProgramValues.h"
#include "data/SqlLiterals.h"
#include "update/UpdateTexts.h"

#include <QTest>

#include <cmath>
#include <optional>

using namespace Qt::StringLiterals;
using namespace UpdateTexts;

// Registers the optional text with Qt's meta-type system, which a QTest column needs before it can
// hold a value of that type.
Q_DECLARE_METATYPE(std::optional<QString>)

class TestUpdateTexts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void installerVersion_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<std::optional<QString>>("version");
        // An empty optional is the expected result for every name that is not accepted as one of
        // the program's installers.
        const std::optional<QString> none;
        // The version comes back as the text between the prefix and the extension, unchanged.
        QTest::newRow("exe") << u"Travilo_QuellanShop_9.0102.exe"_s << u".exe"_s
                             << std::optional(u"9.0102"_s);
        QTest::newRow("run") << u"Travilo_QuellanShop_9.0102.run"_s << u".run"_s
                             << std::optional(u"9.0102"_s);
        // Prefix and extension are matched without regard to case, even though the extension asked
        // for is lowercase.
        QTest::newRow("case of prefix and extension")
            << u"TRAVILO_quellanshop_9.0102.ExE"_s << u".exe"_s << std::optional(u"9.0102"_s);
        // The name must end in the extension asked for, so a `.exe` installer is not taken when
        // `.run` is wanted.
        QTest::newRow("another system's installer")
            << u"Travilo_QuellanShop_9.0102.exe"_s << u".run"_s << none;
        QTest::newRow("another extension")
            << u"Travilo_QuellanShop_9.0102.zip"_s << u".exe"_s << none;
        QTest::newRow("another prefix") << u"Travilo_Quellan_9.0102.exe"_s << u".exe"_s << none;
        QTest::newRow("prefix and extension overlap")
            << u"Travilo_QuellanShop.exe"_s << u".exe"_s << none;
        QTest::newRow("whole number")
            << u"Travilo_QuellanShop_10.run"_s << u".run"_s << std::optional(u"10"_s);
        // "9." plus kMaxVersionLength − 2 nines is exactly kMaxVersionLength characters, the
        // longest version accepted; one more nine is rejected.
        const QString longest(kMaxVersionLength - 2, u'9');
        QTest::newRow("longest version")
            << QString(u"Travilo_QuellanShop_9."_s + longest + u".run"_s) << u".run"_s
            << std::optional(QString(u"9."_s + longest));
        // Anything but digits with at most one point between them is no installer of ours.
        const auto rejected = [&](const char* row, const QString& version) {
            // Only the version part varies, so each row fails on the version alone and not on the
            // prefix or the extension.
            QTest::newRow(row) << QString(u"Travilo_QuellanShop_"_s + version + u".run"_s)
                               << u".run"_s << none;
        };
        rejected("text for a version", u"nuova"_s);
        rejected("no version", QString());
        rejected("folders", u"10/../../evil"_s);
        rejected("backslash folders", u"10\\..\\evil"_s);
        rejected("double quote", u"9.0102\" --evil \""_s);
        rejected("single quote", u"9.01'02"_s);
        rejected("long", u"9."_s + QString(327 - 26, u'9'));
        rejected("one digit too long", u"9."_s + longest + u'9');
        rejected("exponent", u"9.9e9"_s);
        rejected("point last", u"9."_s);
        rejected("point first", u".5"_s);
        rejected("two points", u"9.01.02"_s);
        rejected("plus", u"+9.0102"_s);
        rejected("minus", u"-9.0102"_s);
        rejected("comma", u"9,0102"_s);
        rejected("leading space", u" 9.0102"_s);
        rejected("inner space", u"9. 0102"_s);
        rejected("trailing space", u"9.0102 "_s);
        rejected("trailing return", u"9.0102\r"_s);
        rejected("hexadecimal", u"0x9"_s);
        rejected("infinity", u"inf"_s);
        // Only ASCII digits count; Arabic-Indic and full-width digits are rejected even though
        // Unicode classes them as digits.
        rejected("other digits", u"\u0669.\u0660\u0661"_s);
        rejected("full-width digits", u"\uff19.\uff10"_s);
        // An embedded NUL character must end the match rather than being cut off silently.
        rejected("nul", QString(u"9.0102"_s + QChar(u'\0') + u"x"_s));
        // Only a bare file name is accepted; any folder in front of it makes the result empty.
        QTest::newRow("name within a path")
            << u"../Travilo_QuellanShop_9.0102.run"_s << u".run"_s << none;
        QTest::newRow("extension twice")
            << u"Travilo_QuellanShop_9.0102.run.run"_s << u".run"_s << none;
    }
    void installerVersion() {
        QFETCH(QString, name);
        QFETCH(QString, extension);
        QFETCH(std::optional<QString>, version);
        // Comparing optionals checks both whether a version was found and, if so, its text.
        QCOMPARE(InstallerVersion(name, extension), version);
    }

    // The version texts that the update compares with the running program's, as TextToFloat
    // reads them: only a strictly greater number is newer.
    void newerVersion_data() {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("newer");
        // Four decimals, as version texts are written: if the program were 9.0102, next would be
        // "9.0103".
        const auto text = [](double version) { return QString::number(version, 'f', 4); };
        const QString next = text(kProgramVersion + 0.0001);
        QTest::newRow("next build") << next << true;
        QTest::newRow("the running one") << ProgramVersionText() << false;
        // Trailing zeros don't change the number, so the same version written longer is still not
        // newer.
        QTest::newRow("the running one, longer") << ProgramVersionText() + u"000"_s << false;
        QTest::newRow("an older one") << text(kProgramVersion - 0.0001) << false;
        // TextToFloat takes a comma as the decimal point too, so this row must still count as
        // newer.
        QTest::newRow("comma for a point") << QString(next).replace(u'.', u',') << true;
        QTest::newRow("not a number") << u"nuova"_s << false;
        // The next whole number, e.g. 9.0102 gives "10", with no decimals at all.
        QTest::newRow("next major") << QString::number(std::floor(kProgramVersion) + 1) << true;
    }
    void newerVersion() {
        QFETCH(QString, version);
        QFETCH(bool, newer);
        QCOMPARE(TextToFloat(version) > kProgramVersion, newer);
    }

    // The program's version is the one the build was set to, the project's.
    void programVersion() {
        // QUELLAN_PROJECT_VERSION is a macro given by the build, so the program's text must match
        // it exactly.
        QCOMPARE(ProgramVersionText(), QStringLiteral(QUELLAN_PROJECT_VERSION));
    }

    void fileVersionText_data() {
        QTest::addColumn<double>("version");
        QTest::addColumn<QString>("text");
        // The integer part stays; the first two decimals become the minor number and the next two
        // the patch, without leading zeros: 9.0101 gives 9.1.1, and 9.1 reads as 9.1000, giving
        // 9.10.0.
        QTest::newRow("9.0101") << 9.0101 << u"9.1.1"_s;
        QTest::newRow("9.0102") << 9.0102 << u"9.1.2"_s;
        QTest::newRow("10.1203") << 10.1203 << u"10.12.3"_s;
        QTest::newRow("9.1000") << 9.1 << u"9.10.0"_s;
    }
    void fileVersionText() {
        QFETCH(double, version);
        QFETCH(QString, text);
        QCOMPARE(FileVersionText(version), text);
    }

    void updateQuestion() {
        // The line break in the question is a lone carriage return.
        QCOMPARE(UpdateQuestion(u"9.0102"_s),
                 u"E' disponibile la nuova versione (9.0102) del programma Travilo QUELLAN "
                 u"SHOP.\rVuoi scaricarla adesso?"_s);
    }

    void estimatedTime_data() {
        QTest::addColumn<quint32>("remaining");
        QTest::addColumn<QString>("text");
        // Zero seconds reads "less than 1"; up to 60 only seconds are shown, from 61 to 119 one
        // minute plus seconds, and from 120 whole minutes only, rounded down (150 gives 2, 3599
        // gives 59).
        QTest::newRow("0") << 0u << u"Meno di 1 Sec."_s;
        QTest::newRow("1") << 1u << u"Tempo stimato 1 Sec."_s;
        QTest::newRow("45") << 45u << u"Tempo stimato 45 Sec."_s;
        QTest::newRow("60") << 60u << u"Tempo stimato 60 Sec."_s;
        QTest::newRow("61") << 61u << u"Tempo stimato 1 Minuto 1 sec."_s;
        QTest::newRow("90") << 90u << u"Tempo stimato 1 Minuto 30 sec."_s;
        QTest::newRow("119") << 119u << u"Tempo stimato 1 Minuto 59 sec."_s;
        QTest::newRow("120") << 120u << u"Tempo stimato 2 Minuti"_s;
        QTest::newRow("150") << 150u << u"Tempo stimato 2 Minuti"_s;
        QTest::newRow("3599") << 3599u << u"Tempo stimato 59 Minuti"_s;
    }
    void estimatedTime() {
        QFETCH(quint32, remaining);
        QFETCH(QString, text);
        QCOMPARE(EstimatedTimeText(remaining), text);
    }

    void remainingSeconds_data() {
        QTest::addColumn<quint32>("elapsedMs");
        QTest::addColumn<double>("maximum");
        QTest::addColumn<double>("position");
        QTest::addColumn<std::optional<quint32>>("remaining");
        // Remaining time is elapsed × (maximum / position − 1): 10 s × (100 / 25 − 1) = 30 s.
        QTest::newRow("a quarter in 10 s") << 10000u << 100.0 << 25.0 << std::optional(30u);
        // Halves go to the even neighbour: 2.5 s gives 2 and 3.5 s gives 4; the next row's total
        // of 5 s × 250 / 100 = 12.5 s counts as 12, leaving 7 after 5 elapsed.
        QTest::newRow("2.5 s is 2 s") << 2500u << 100.0 << 50.0 << std::optional(2u);
        QTest::newRow("3.5 s is 4 s") << 3500u << 100.0 << 50.0 << std::optional(4u);
        QTest::newRow("total 12.5 s is 12 s") << 5000u << 250.0 << 100.0 << std::optional(7u);
        // A position at or past the maximum leaves nothing to wait for, so the result is zero.
        QTest::newRow("all there") << 4000u << 100.0 << 100.0 << std::optional(0u);
        QTest::newRow("more than announced") << 4000u << 100.0 << 400.0 << std::optional(0u);
        // With no byte received there is nothing to divide by, so no estimate is given.
        QTest::newRow("no byte yet") << 4000u << 100.0 << 0.0 << std::optional<quint32>();
        // A negative maximum, meaning the size is unknown, gives zero rather than a negative time.
        QTest::newRow("unknown size") << 4000u << -1.0 << 100.0 << std::optional(0u);
    }
    void remainingSeconds() {
        QFETCH(quint32, elapsedMs);
        QFETCH(double, maximum);
        QFETCH(double, position);
        QFETCH(std::optional<quint32>, remaining);
        QCOMPARE(RemainingSeconds(elapsedMs, maximum, position), remaining);
    }

    void timeLabel_data() {
        QTest::addColumn<quint32>("elapsedMs");
        QTest::addColumn<quint32>("sinceLastMs");
        QTest::addColumn<double>("position");
        QTest::addColumn<std::optional<QString>>("label");
        // 1,000 bytes in all; the remaining time is elapsed × (1000 / position − 1).
        const std::optional<QString> unchanged;
        // During the first half second the label is cleared, since any estimate would rest on too
        // little data.
        QTest::newRow("first half second") << 500u << 500u << 10.0 << std::optional(QString());
        // 10 s × (1000 / 100 − 1) = 90 s; with over a minute left the label changes only after
        // more than 1000 ms, so 1001 updates it and 1000 does not.
        QTest::newRow("90 s left, a second since") << 10000u << 1001u << 100.0
                                                   << std::optional(u"Tempo stimato 1 Minuto 30 "
                                                                    u"sec."_s);
        QTest::newRow("90 s left, a second not yet") << 10000u << 1000u << 100.0 << unchanged;
        // 1000 / 16 = 62.5 bytes, so 10 s × (16 − 1) = 150 s, shown as whole minutes.
        QTest::newRow("150 s left")
            << 10000u << 1500u << 1000.0 / 16 << std::optional(u"Tempo stimato 2 Minuti"_s);
        // With under a minute left the label may change after more than 500 ms, so 501 updates it
        // and 500 does not.
        QTest::newRow("45 s left, half a second since")
            << 5000u << 501u << 100.0 << std::optional(u"Tempo stimato 45 Sec."_s);
        QTest::newRow("45 s left, half a second not yet") << 5000u << 500u << 100.0 << unchanged;
        QTest::newRow("90 s left, half a second since") << 10000u << 600u << 100.0 << unchanged;
        // 9 s × (1000 / 900 − 1) = 1 s; this row expects the label to change even though no time
        // has passed since the last change.
        QTest::newRow("1 s left, at once")
            << 9000u << 0u << 900.0 << std::optional(u"Tempo stimato 1 Sec."_s);
        // A finished download is shown at once, with no wait since the last change.
        QTest::newRow("done") << 9000u << 0u << 1000.0 << std::optional(u"Meno di 1 Sec."_s);
        QTest::newRow("no byte yet") << 9000u << 5000u << 0.0 << unchanged;
    }
    void timeLabel() {
        QFETCH(quint32, elapsedMs);
        QFETCH(quint32, sinceLastMs);
        QFETCH(double, position);
        QFETCH(std::optional<QString>, label);
        // Every row uses a total of 1000 bytes, as the comment at the top of the table states.
        QCOMPARE(TimeLabel(elapsedMs, sinceLastMs, 1000.0, position), label);
    }

    void positionText_data() {
        QTest::addColumn<double>("position");
        QTest::addColumn<double>("maximum");
        QTest::addColumn<QString>("text");
        // Bytes are divided by 1024 and rounded half to even: 1.5 KB and 2.5 KB both give 2, and
        // half a KB gives 0.
        QTest::newRow("1.5 KB is 2") << 1536.0 << 10240.0 << u"2/10 KB"_s;
        QTest::newRow("2.5 KB is 2") << 2560.0 << 10240.0 << u"2/10 KB"_s;
        QTest::newRow("half a KB is 0") << 512.0 << 1536.0 << u"0/2 KB"_s;
        QTest::newRow("nothing") << 0.0 << 0.0 << u"0/0 KB"_s;
        // An unknown, negative size is shown as 0 KB.
        QTest::newRow("no size known") << 2048.0 << -1.0 << u"2/0 KB"_s;
        QTest::newRow("50 MB") << 52428800.0 << 52428800.0 << u"51200/51200 KB"_s;
    }
    void positionText() {
        QFETCH(double, position);
        QFETCH(double, maximum);
        QFETCH(QString, text);
        QCOMPARE(PositionText(position, maximum), text);
    }
};

// Runs the tests without a GUI application; the `.moc` include is needed because the Q_OBJECT
// class is declared in this source file.
QTEST_GUILESS_MAIN(TestUpdateTexts)
#include "tst_updatetexts.moc"
