#include "forms/OrderConfirmationWindow.h"
#include "forms/QtTranslations.h"
#include "support/MainWindowParts.h"
#include "support/WhenOpen.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// What Qt draws itself speaks Italian as the program does, with the catalogue the program
// installs at its start, and "Salva PDF..." proposes a file the user can keep: in the documents
// folder, under a name the order's number and date cannot break.
class tst_StandardDialogs : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_home.isValid());
        // A home of the test's own, without the folders of the user's desktop, so that where the
        // documents are is the test's to say.
        qputenv("HOME", QFile::encodeName(m_home.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(u".config"_s)));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           m_home.filePath(u"registry"_s));
        InstallQtTranslations(*qApp);
    }

    // The standard buttons of any Qt dialog.
    void standardButtons_data() {
        QTest::addColumn<QDialogButtonBox::StandardButton>("button");
        QTest::addColumn<QString>("text");
        QTest::newRow("Cancel") << QDialogButtonBox::Cancel << u"Annulla"_s;
        QTest::newRow("Save") << QDialogButtonBox::Save << u"Salva"_s;
        QTest::newRow("Open") << QDialogButtonBox::Open << u"Apri"_s;
        QTest::newRow("Close") << QDialogButtonBox::Close << u"Chiudi"_s;
    }
    void standardButtons() {
        QFETCH(QDialogButtonBox::StandardButton, button);
        QFETCH(QString, text);
        QDialogButtonBox box(button);
        QCOMPARE(box.button(button)->text(), text);
    }

    // The file dialog Qt draws itself, as "Salva PDF..." opens it.
    void fileDialog() {
        QFileDialog dialog(nullptr, u"Salva"_s, m_home.path());
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        QCOMPARE(dialog.findChild<QLabel*>(u"lookInLabel"_s)->text(), u"Cerca in:"_s);
        QCOMPARE(dialog.findChild<QLabel*>(u"fileNameLabel"_s)->text(), u"&Nome del file:"_s);
        QCOMPARE(dialog.findChild<QLabel*>(u"fileTypeLabel"_s)->text(), u"File di tipo:"_s);
    }

    // The file dialog of "Salva PDF..." opens in the documents folder, or in the home folder of a
    // user who has none, with the order's name in its box.
    void pdfProposedPath_data() {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QDate>("date");
        QTest::addColumn<bool>("documentsFolder");
        QTest::addColumn<QString>("name");
        QTest::newRow("series and number")
            << u"W/1"_s << QDate(2026, 12, 14) << true << u"Ordine W-1 del 14-12-2026.pdf"_s;
        QTest::newRow("number alone")
            << u"352"_s << QDate(2027, 1, 5) << true << u"Ordine 352 del 05-01-2027.pdf"_s;
        QTest::newRow("no number")
            << QString() << QDate(2026, 3, 1) << true << u"Ordine del 01-03-2026.pdf"_s;
        QTest::newRow("a series file systems refuse")
            << u"A:B*\\?/7"_s << QDate(2026, 12, 14) << true
            << u"Ordine A-B----7 del 14-12-2026.pdf"_s;
        QTest::newRow("no documents folder")
            << u"W/2"_s << QDate(2026, 12, 14) << false << u"Ordine W-2 del 14-12-2026.pdf"_s;
    }
    void pdfProposedPath() {
        QFETCH(QString, number);
        QFETCH(QDate, date);
        QFETCH(bool, documentsFolder);
        QFETCH(QString, name);
        const QString documents = m_home.filePath(u"Documents"_s);
        if (documentsFolder)
            QVERIFY(QDir().mkpath(documents));
        else
            QVERIFY(QDir(documents).removeRecursively());
        const QString folder = documentsFolder ? documents : m_home.path();

        OrderConfirmation confirmation;
        confirmation.idCliente = 1001;
        confirmation.number = number;
        confirmation.date = date;
        TFConfermaOrdine window(confirmation);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QString directory;
        QString proposed;
        QString accept;
        const WhenOpen<QFileDialog> answer(u"DialogSalvaPdf"_s, [&](QFileDialog& dialog) {
            directory = dialog.directory().absolutePath();
            proposed = dialog.findChild<QLineEdit*>(u"fileNameEdit"_s)->text();
            accept = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save)->text();
            dialog.reject();
        });
        window.findChild<QPushButton*>(u"BtnSalvaPdf"_s)->click();
        QVERIFY(OperationEnds(window));
        QCOMPARE(answer.opened, 1);
        QCOMPARE(directory, folder);
        QCOMPARE(proposed, name);
        QCOMPARE(accept, u"&Salva"_s);
        // Nothing was written: the dialog was cancelled.
        QCOMPARE(QDir(folder).entryList({u"*.pdf"_s}), QStringList());
    }
};

QTEST_MAIN(tst_StandardDialogs)
#include "tst_standarddialogs.moc"
