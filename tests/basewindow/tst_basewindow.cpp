/*
 * Tests the base window TFormZub through TestWindow, a subclass built the way the program builds
 * its windows, and ScriptedSink, which records each notice and answers every question with a set
 * value. initTestCase puts the program's settings file and two other workstation files beside the
 * executable before creating the first window, whose FormCreate makes the program-wide stores;
 * firstWindowMadeTheSettingsStores then checks what it found. The other tests create windows in
 * pairs, letting one store its placement or column widths in FormRegistry when it is destroyed and
 * checking that the next window of the same name gets them back. Further tests cover the base key
 * handler's Esc and F12 actions, the startup locale coming back on activation, and ClearControls.
 */
#include "data/ErrorLog.h"
#include "forms/BaseWindow.h"
#include "forms/ClearControls.h"
#include "forms/NoticeDisplay.h"
#include "system/SystemRoutines.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// A window as the program builds them: controls first, then FormCreate. `columns` names the
// columns of a grid (an empty name leaves a column unnamed); without columns there is no grid.
class TestWindow : public TFormZub {
public:
    // The controls exist before FormCreate runs; columnWidths reads the stored widths right after
    // construction, so FormCreate is where they reach the grid.
    TestWindow(const QString& name, BorderStyle style, const QStringList& columns = {})
        : TFormZub(name), edit(new QLineEdit(this)) {
        setBorderStyle(style);
        resize(300, 200);
        if (!columns.isEmpty()) {
            grid = new QTableView(this);
            // The model has no rows and belongs to the grid; the names go under ColumnNameRole,
            // which columnWidths shows to be the key each width is stored under.
            auto* model = new QStandardItemModel(0, static_cast<int>(columns.size()), grid);
            for (int column = 0; column < columns.size(); ++column)
                model->setHeaderData(column, Qt::Horizontal, columns.at(column), ColumnNameRole);
            grid->setModel(model);
        }
        FormCreate();
    }

    QLineEdit* edit;
    QTableView* grid = nullptr;
    bool baseKeys = true; // false: the window's own key handler leaves out the base one

protected:
    // Leaving out the base call lets the keys test show that Esc and F12 reach the base actions
    // only through it.
    void FormKeyDown(QKeyEvent& event) override {
        if (baseKeys)
            TFormZub::FormKeyDown(event);
    }
};

// Answers every question with `answer` and keeps what was shown as "kind|text".
class ScriptedSink : public NoticeSink {
public:
    QCoro::Task<bool> notify(NoticeKind kind, QString text) override {
        // The kind's numeric value picks the name, so this list has to follow NoticeKind's order.
        static const QStringList kinds{u"Warning"_s, u"Error"_s, u"Info"_s, u"Question"_s,
                                       u"Plain"_s};
        shown.append(kinds.at(static_cast<qsizetype>(kind)) + u'|' + text);
        // Every question gets the same answer until a test changes it; keys sets it anew for each
        // row.
        co_return answer;
    }

    QStringList shown;
    bool answer = false;
};

// Joined to ExeBaseName() these name the two other workstations' files.
const QString kStationA = u"_LCN_OTHER-A.Ini"_s;
const QString kStationB = u"_LCN_OTHER-B.Ini"_s;

// The files of this program beside it: its settings file and the workstation files.
void removeProgramFiles() {
    // Run before and after the tests, so a workstation file left by an earlier run cannot be
    // returned unchanged instead of the copy of B.
    const QDir dir(QCoreApplication::applicationDirPath());
    const QStringList names =
        dir.entryList({ExeBaseName() + u".Ini"_s, ExeBaseName() + u"_LCN_*.Ini"_s}, QDir::Files);
    for (const QString& name : names)
        QFile::remove(dir.filePath(name));
}

// The flush comes before the time is set, so bytes still buffered cannot move the time on when the
// file closes; the chain gives false at the first step that fails.
bool writeFile(const QString& path, const QByteArray& content, const QDateTime& written) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() &&
           file.flush() && file.setFileTime(written, QFileDevice::FileModificationTime);
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    // A file that cannot be opened reads as empty.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestFormZub : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        // m_registryDir becomes the place for user-scope native settings, so placements and widths
        // stored by the tests land in a temporary folder.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_registryDir.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_registryDir.path());
        // Taken before any window exists; activationPutsTheStartupLocaleBack expects windows to
        // restore this locale.
        m_startupLocale = QLocale().name();
        // The sink in place before the test is kept to be put back in cleanupTestCase.
        m_savedSink = setNoticeSink(&m_sink);

        // What the first window finds beside the program: the setting that names the workstation
        // after the user, and the files of two other workstations, B written after A.
        removeProgramFiles();
        const QDir dir(QCoreApplication::applicationDirPath());
        const QDateTime now = QDateTime::currentDateTime();
        // The workstation's own file does not exist yet, so the first window has to copy one of
        // the two others; B, one hour old, is newer than A, two hours old.
        QVERIFY(writeFile(dir.filePath(ExeBaseName() + u".Ini"_s),
                          "[Impostazioni]\r\nTerminalIdentification=1\r\n", now));
        QVERIFY(writeFile(dir.filePath(ExeBaseName() + kStationA), "A", now.addSecs(-7200)));
        QVERIFY(writeFile(dir.filePath(ExeBaseName() + kStationB), "B", now.addSecs(-3600)));

        // The program-wide values are made once, by the first window of the run, which stays for
        // the whole test as the application's main window.
        QVERIFY(!SettingsIni);
        // Created only after the files are written, so its FormCreate finds them.
        m_mainWindow = std::make_unique<TestWindow>(u"FMain"_s, TFormZub::BorderStyle::Sizeable);
        m_mainWindow->resize(320, 240);
    }
    void cleanupTestCase() {
        m_mainWindow.reset();
        setNoticeSink(m_savedSink);
        removeProgramFiles();
    }
    // Each test compares the whole list of notices, so it starts empty.
    void init() { m_sink.shown.clear(); }

    void firstWindowMadeTheSettingsStores() {
        const QDir dir(QCoreApplication::applicationDirPath());
        QCOMPARE(SettingsIniPath, dir.filePath(ExeBaseName() + u".Ini"_s));
        QVERIFY(SettingsIni);
        QCOMPARE(SettingsIni->ReadInteger(u"Impostazioni"_s, u"TerminalIdentification"_s, 0), 1);
        // The setting written in initTestCase makes the workstation name the user's sign-in name.
        QCOMPARE(TerminalName, WindowsUserName());
        QCOMPARE(StationIniPath,
                 dir.filePath(ExeBaseName() + u"_LCN_"_s + TerminalName + u".Ini"_s));
        QVERIFY(StationIni);
        QCOMPARE(StationIni->fileName(), StationIniPath);
        // "B" proves the newest other workstation file was copied, not A.
        QCOMPARE(readFile(StationIniPath), QByteArray("B"));
        QVERIFY(StartupDateFormat);
        // The stored format carries the locale that was in effect at start.
        QCOMPARE(StartupDateFormat->name(), m_startupLocale);
    }

    // The first session places the window at 150,120 with a 420 x 330 client area, maximizes it
    // when asked and closes it, or destroys it while it is shown; the second shows a new window of
    // the same name (design size 300 x 200).
    void placement_data() {
        QTest::addColumn<TFormZub::BorderStyle>("style");
        QTest::addColumn<bool>("maximize");
        QTest::addColumn<bool>("close");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QSize>("size");

        QTest::newRow("sizeable") << TFormZub::BorderStyle::Sizeable << false << true << true
                                  << QSize(420, 330);
        QTest::newRow("sizeable, maximized")
            << TFormZub::BorderStyle::Sizeable << true << true << true << QSize(420, 330);
        QTest::newRow("destroyed while shown")
            << TFormZub::BorderStyle::Sizeable << false << false << true << QSize(420, 330);
        QTest::newRow("dialog border")
            << TFormZub::BorderStyle::Dialog << false << true << true << QSize(300, 200);
        QTest::newRow("no border")
            << TFormZub::BorderStyle::None << false << true << false << QSize(300, 200);
    }
    void placement() {
        QFETCH(TFormZub::BorderStyle, style);
        QFETCH(bool, maximize);
        QFETCH(bool, close);
        QFETCH(bool, stored);
        QFETCH(QSize, size);
        // The data tag in the name gives each row its own registry group, so no row reads a
        // placement an earlier row stored.
        const QString name = u"FPlacement"_s + QString::fromLatin1(QTest::currentDataTag());
        const QRect placed(QPoint(150, 120), QSize(420, 330));

        auto first = std::make_unique<TestWindow>(name, style);
        first->show();
        QVERIFY(QTest::qWaitForWindowExposed(first.get()));
        // The geometry is set after the window is exposed; a placement set before showing is not
        // what the test wants stored.
        first->setGeometry(placed);
        if (maximize) {
            first->showMaximized();
            QTRY_VERIFY(first->isMaximized());
        }
        // Without close the window is destroyed while still shown; that row still expects its
        // placement stored.
        if (close)
            first->close();
        first.reset();

        // Only the borderless row stores nothing, so its second window keeps the design size and
        // its own position.
        QCOMPARE(FormRegistry()->childGroups().contains(name), stored);

        TestWindow second(name, style);
        second.show();
        QVERIFY(QTest::qWaitForWindowExposed(&second));
        // The maximized state comes back along with the placement.
        QCOMPARE(second.isMaximized(), maximize);
        // normalGeometry gives the restored rectangle even when the second window is maximized;
        // the dialog row gets the stored position back but keeps its 300 x 200 design size.
        const QRect normal = second.normalGeometry();
        QCOMPARE(normal.topLeft() == placed.topLeft(), stored);
        QCOMPARE(normal.size(), size);
    }

    // The first session sets the widths 111, 222 and 77 and destroys the window without showing
    // it; the second window has one more named column, which nobody stored.
    void columnWidths_data() {
        QTest::addColumn<TFormZub::BorderStyle>("style");

        QTest::newRow("sizeable") << TFormZub::BorderStyle::Sizeable;
        QTest::newRow("no border") << TFormZub::BorderStyle::None;
    }
    void columnWidths() {
        QFETCH(TFormZub::BorderStyle, style);
        const QString name = u"FColumns"_s + QString::fromLatin1(QTest::currentDataTag());

        auto first = std::make_unique<TestWindow>(
            name, style, QStringList{u"Codice"_s, u"Descrizione"_s, QString()});
        // The widths are set on a window that is never shown.
        first->grid->setColumnWidth(0, 111);
        first->grid->setColumnWidth(1, 222);
        first->grid->setColumnWidth(2, 77);
        // Destroying it stores the widths, for the borderless window as well.
        first.reset();

        const auto registry = FormRegistry();
        registry->beginGroup(name);
        // The unnamed third column has no group: its 77 is not stored.
        QCOMPARE(registry->childGroups(), (QStringList{u"Codice"_s, u"Descrizione"_s}));
        QCOMPARE(registry->childKeys(), QStringList()); // a window never shown keeps no placement
        QCOMPARE(registry->value(u"Codice/Width"_s).toInt(), 111);
        QCOMPARE(registry->value(u"Descrizione/Width"_s).toInt(), 222);

        const TestWindow second(name, style,
                                {u"Codice"_s, u"Descrizione"_s, QString(), u"Prezzo"_s});
        // The header's default section size is what a column gets when nothing is stored, both for
        // the unnamed column and for "Prezzo".
        const int design = second.grid->horizontalHeader()->defaultSectionSize();
        QCOMPARE(second.grid->columnWidth(0), 111);
        QCOMPARE(second.grid->columnWidth(1), 222);
        QCOMPARE(second.grid->columnWidth(2), design);
        QCOMPARE(second.grid->columnWidth(3), design);
    }

    // The key goes to the window's edit box, which leaves it to the window. `picture` is the size
    // of the picture put on the clipboard (this window is 300 x 200, the main window 320 x 240).
    void keys_data() {
        QTest::addColumn<bool>("baseKeys");
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<QStringList>("notices");
        QTest::addColumn<QSize>("picture");

        const QString copied = u"Info|Finestra attiva copiata nella memoria."_s;
        const QString question =
            u"Question|Vuoi procedere alla stampa di questa finestra sulla stampante predefinita?"_s;
        const Qt::KeyboardModifiers none;

        QTest::newRow("Esc") << true << int(Qt::Key_Escape) << none << false << true
                             << QStringList() << QSize();
        QTest::newRow("Shift+Esc")
            << true << int(Qt::Key_Escape) << Qt::KeyboardModifiers(Qt::ShiftModifier) << false
            << true << QStringList() << QSize();
        QTest::newRow("F12") << true << int(Qt::Key_F12) << none << false << false << QStringList()
                             << QSize();
        QTest::newRow("Shift+F12")
            << true << int(Qt::Key_F12) << Qt::KeyboardModifiers(Qt::ShiftModifier) << false
            << false << QStringList() << QSize();
        QTest::newRow("Ctrl+F12") << true << int(Qt::Key_F12)
                                  << Qt::KeyboardModifiers(Qt::ControlModifier) << false << false
                                  << QStringList{copied} << QSize(300, 200);
        QTest::newRow("Ctrl+Shift+F12")
            << true << int(Qt::Key_F12) << (Qt::ControlModifier | Qt::ShiftModifier) << false
            << false << QStringList{copied} << QSize(300, 200);
        QTest::newRow("Ctrl+Alt+F12")
            << true << int(Qt::Key_F12) << (Qt::ControlModifier | Qt::AltModifier) << false << false
            << QStringList() << QSize(320, 240);
        QTest::newRow("Alt+F12, not printed")
            << true << int(Qt::Key_F12) << Qt::KeyboardModifiers(Qt::AltModifier) << false << false
            << QStringList{question} << QSize();
        QTest::newRow("Alt+F12 without a printer")
            << true << int(Qt::Key_F12) << Qt::KeyboardModifiers(Qt::AltModifier) << true << false
            << QStringList{question,
                           u"Error|Nessuna stampante predefinita: impossibile stampare la finestra."_s}
            << QSize();
        QTest::newRow("own key handler, Esc")
            << false << int(Qt::Key_Escape) << none << false << false << QStringList() << QSize();
        QTest::newRow("own key handler, Ctrl+F12")
            << false << int(Qt::Key_F12) << Qt::KeyboardModifiers(Qt::ControlModifier) << false
            << false << QStringList() << QSize();
    }
    void keys() {
        QFETCH(bool, baseKeys);
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(bool, answer);
        QFETCH(bool, closes);
        QFETCH(QStringList, notices);
        QFETCH(QSize, picture);
        // A yes to the print question would print on a real default printer, so that row runs only
        // on a machine without one, where the error notice is expected.
        if (answer && !QPrinterInfo::defaultPrinter().isNull())
            QSKIP("This machine has a default printer: the window would be printed on it.");

        // Cleared so a picture left by an earlier row cannot count for this one.
        QGuiApplication::clipboard()->clear();
        m_sink.answer = answer;
        TestWindow window(u"FKeys"_s, TFormZub::BorderStyle::Dialog);
        window.baseKeys = baseKeys;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // The click goes to the edit box, so every row also checks that the window gets the keys
        // its child leaves unhandled.
        QTest::keyClick(window.edit, Qt::Key(key), modifiers);

        // Esc closes the window with or without Shift; F12 and Shift+F12 do nothing; Ctrl+F12
        // copies this window (300 x 200) with a notice, Ctrl+Alt+F12 the main window (320 x 240)
        // without one; Alt+F12 first asks about printing.
        QCOMPARE(window.isVisible(), !closes);
        QCOMPARE(m_sink.shown, notices);
        const QPixmap copy = QGuiApplication::clipboard()->pixmap();
        // A null pixmap compares as an invalid size, which is what the rows without a picture
        // expect.
        QCOMPARE(copy.isNull() ? QSize() : copy.size(), picture);
    }

    void activationPutsTheStartupLocaleBack() {
        // A different default is set before the window is activated; after activation the startup
        // one must be back.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        TestWindow window(u"FActivation"_s, TFormZub::BorderStyle::Sizeable);
        window.show();
        window.activateWindow();
        // The locale check needs the activation to have been delivered, not just requested.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QCOMPARE(QLocale().name(), m_startupLocale);
    }

    void clearControlsEmptiesEveryEditor() {
        // The editors sit inside a group box, a nested radio group and a tab page, so
        // ClearControls must walk the whole tree from the form.
        QWidget form;
        auto* box = new QGroupBox(&form);
        auto* layout = new QVBoxLayout(box);
        const auto add = [layout](auto* widget) {
            layout->addWidget(widget);
            return widget;
        };

        auto* edit = add(new QLineEdit(u"text"_s));
        auto* editableCombo = add(new QComboBox);
        editableCombo->setEditable(true);
        editableCombo->addItems({u"ABC"_s, u"DEF"_s});
        editableCombo->setEditText(u"typed"_s);
        auto* combo = add(new QComboBox);
        combo->addItems({u"A"_s, u"B"_s, u"C"_s});
        combo->setCurrentIndex(2);
        auto* nullableSpin = add(new QSpinBox);
        // With the range starting at -1 and blank special text, -1 becomes this box's empty value.
        nullableSpin->setRange(-1, 100);
        nullableSpin->setSpecialValueText(u" "_s);
        nullableSpin->setValue(40);
        auto* spin = add(new QSpinBox);
        spin->setRange(-5, 10);
        spin->setValue(7);
        auto* doubleSpin = add(new QDoubleSpinBox);
        doubleSpin->setValue(3.5);
        auto* date = add(new QDateEdit(QDate(2024, 5, 6)));
        // The minimum date is what a cleared date box shows as its blank special text.
        date->setMinimumDate(QDate(2000, 1, 1));
        date->setSpecialValueText(u" "_s);
        auto* tristate = add(new QCheckBox);
        tristate->setTristate(true);
        tristate->setChecked(true);
        auto* check = add(new QCheckBox);
        check->setChecked(true);
        auto* memo = add(new QPlainTextEdit(u"notes"_s));
        auto* label = add(new QLabel(u"Label"_s));
        auto* button = add(new QPushButton(u"Button"_s));
        button->setCheckable(true);
        button->setChecked(true);

        // A radio group, radio buttons of one button group, and a tab page with an edit box.
        auto* radioGroup = add(new QGroupBox);
        auto* radioLayout = new QVBoxLayout(radioGroup);
        QList<QRadioButton*> radios;
        for (int i = 0; i < 3; ++i)
            radios.append(new QRadioButton(radioGroup));
        for (QRadioButton* radio : radios)
            radioLayout->addWidget(radio);
        // The last radio of each group is checked so clearing can be seen to move the check to the
        // first.
        radios.constLast()->setChecked(true);
        auto* buttonGroup = new QButtonGroup(box);
        // These two share a QButtonGroup but no group box; the lambda returns each widget after
        // adding it to the layout.
        const QList<QRadioButton*> grouped{add(new QRadioButton), add(new QRadioButton)};
        for (QRadioButton* radio : grouped)
            buttonGroup->addButton(radio);
        grouped.constLast()->setChecked(true);
        auto* tabs = add(new QTabWidget);
        auto* tabEdit = new QLineEdit(u"on a page"_s);
        tabs->addTab(new QWidget, u"first"_s);
        auto* page = new QWidget;
        (new QVBoxLayout(page))->addWidget(tabEdit);
        tabs->addTab(page, u"second"_s);

        ClearControls(&form);

        QCOMPARE(edit->text(), QString());
        QCOMPARE(editableCombo->currentIndex(), -1);
        QCOMPARE(editableCombo->currentText(), QString());
        QCOMPARE(combo->currentIndex(), -1);
        // A box whose special text is set goes to its minimum and shows that text; the plain spin
        // box below goes to 0, not to its minimum -5.
        QCOMPARE(nullableSpin->value(), -1);
        QCOMPARE(nullableSpin->text(), u" "_s);
        QCOMPARE(spin->value(), 0);
        QCOMPARE(doubleSpin->value(), 0.0);
        QCOMPARE(date->date(), QDate(2000, 1, 1));
        QCOMPARE(date->text(), u" "_s);
        // A tristate box is cleared to the middle state, a two-state box to unchecked.
        QCOMPARE(tristate->checkState(), Qt::PartiallyChecked);
        QCOMPARE(check->checkState(), Qt::Unchecked);
        QCOMPARE(memo->toPlainText(), QString());
        // Labels and buttons keep their text, and a checkable button keeps its state.
        QCOMPARE(label->text(), u"Label"_s);
        QCOMPARE(button->text(), u"Button"_s);
        QVERIFY(button->isChecked());
        QVERIFY(radios.constFirst()->isChecked());
        QVERIFY(!radios.constLast()->isChecked());
        QVERIFY(grouped.constFirst()->isChecked());
        QVERIFY(!grouped.constLast()->isChecked());
        QCOMPARE(tabEdit->text(), QString());
    }

private:
    // Lives for the whole test, so stored values stay readable between the two windows of a test.
    QTemporaryDir m_registryDir;
    QString m_startupLocale;
    ScriptedSink m_sink;
    NoticeSink* m_savedSink = nullptr;
    std::unique_ptr<TestWindow> m_mainWindow;
};

QTEST_MAIN(TestFormZub)
#include "tst_basewindow.moc"
