#include "data/Waiting.h"
#include "forms/NoticeDisplay.h"
#include "forms/ProgressWindow.h"
#include "forms/WaitWindow.h"
#include "support/Await.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <functional>
#include <memory>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// Answers every question as the test says and remembers every notice.
class ScriptedSink : public NoticeSink {
public:
    QCoro::Task<bool> notify(NoticeKind kind, QString text) override {
        notices.append({kind, text});
        co_return kind == NoticeKind::Question && answer;
    }

    bool answer = false;
    QList<std::pair<NoticeKind, QString>> notices;
};

// Calls `painted` whenever `widget` is painted, as long as it lives.
class PaintWatch : public QObject {
public:
    PaintWatch(QWidget& widget, std::function<void()> painted) : m_painted(std::move(painted)) {
        widget.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            m_painted();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_painted;
};

enum class Press { Mouse, Space, Enter };

template <typename Window>
QList<Window*> OpenWindows() {
    QList<Window*> open;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<Window*>(widget); window && window->isVisible())
            open.append(window);
    }
    return open;
}

} // namespace

Q_DECLARE_METATYPE(Press)

class TestAttendere : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QApplication::setApplicationName(u"Travilo QUELLAN SHOP"_s); }

    void init() {
        m_sink.answer = false;
        m_sink.notices.clear();
        m_previousSink = setNoticeSink(&m_sink);
    }

    void cleanup() {
        setNoticeSink(m_previousSink);
        for (QWidget* window : OpenWindows<TFAttendere>())
            window->close();
        for (QWidget* window : OpenWindows<TFAttendere_Stop>())
            window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!FAttendere);
        QVERIFY(!FAttendere_Stop);
    }

    void waitWindowShowsMessageAndCaption_data() {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("title");

        QTest::newRow("caption given") << u"Ricerca articoli"_s << u"Ricerca articoli"_s;
        QTest::newRow("empty caption") << QString() << u"Travilo QUELLAN SHOP"_s;
    }
    void waitWindowShowsMessageAndCaption() {
        QFETCH(QString, caption);
        QFETCH(QString, title);

        TFAttendere::Start(u"Lettura dati dall'archivio generale"_s, caption);

        QVERIFY(FAttendere);
        QVERIFY(FAttendere->isVisible());
        QCOMPARE(FAttendere->windowTitle(), title);
        QCOMPARE(FAttendere->findChild<QLabel*>(u"Messaggio"_s)->text(),
                 u"Lettura dati dall'archivio generale"_s);
        QCOMPARE(FAttendere->findChild<QLabel*>(u"LabelAttendere"_s)->text(),
                 u"Attendere prego..."_s);
    }

    // A second Start while the window is open changes that window; closing it empties the
    // reference and frees the window.
    void waitWindowIsReusedUntilClosed() {
        TFAttendere::Start(u"Prima"_s, u"Ricerca articoli"_s);
        const QPointer<TFAttendere> first = FAttendere;
        const QPoint placed = first->frameGeometry().topLeft();
        first->move(placed + QPoint(40, 40));

        TFAttendere::Start(u"Seconda"_s, QString());

        QCOMPARE(FAttendere, first.data());
        QCOMPARE(OpenWindows<TFAttendere>().size(), 1);
        QCOMPARE(first->findChild<QLabel*>(u"Messaggio"_s)->text(), u"Seconda"_s);
        QCOMPARE(first->windowTitle(), u"Travilo QUELLAN SHOP"_s);
        QCOMPARE(first->frameGeometry().topLeft(), placed);

        first->close();

        QVERIFY(!FAttendere);
        QTRY_VERIFY(first.isNull());
    }

    // The wait window belongs to the window the user works in, active or only shown (a wait
    // that comes while the window is still opening): the window system keeps it above that
    // window, and it goes with it.
    void waitWindowStaysAboveItsOwner_data() {
        QTest::addColumn<bool>("active");
        QTest::newRow("active owner") << true;
        QTest::newRow("shown owner") << false;
    }
    void waitWindowStaysAboveItsOwner() {
        QFETCH(bool, active);
        auto owner = std::make_unique<QWidget>();
        owner->show();
        QVERIFY(QTest::qWaitForWindowExposed(owner.get()));
        if (active) {
            owner->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(owner.get()));
        }

        TFAttendere::Start(u"Lettura"_s, QString());

        QVERIFY(FAttendere);
        QCOMPARE(FAttendere->parentWidget(), owner.get());
        QVERIFY(FAttendere->isWindow());
        QCOMPARE(FAttendere->windowHandle()->transientParent(), owner->windowHandle());
        owner.reset();
        QVERIFY(!FAttendere);
    }

    // A wait that began in the main window and ends while a modal dialog is open over it gives
    // the activation to the dialog, not to the window the dialog blocks, whose keys would go
    // nowhere.
    void waitWindowReturnsToTheModalDialog() {
        QWidget main;
        main.show();
        main.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&main));
        TFAttendere::Start(u"Lettura"_s, QString());
        QDialog dialog(&main);
        dialog.setWindowModality(Qt::ApplicationModal);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        CloseWaitWindow();
        QTRY_COMPARE(QApplication::activeWindow(), &dialog);
        // Nothing hands it back to the blocked window afterwards.
        QTest::qWait(100);
        QCOMPARE(QApplication::activeWindow(), &dialog);
    }

    // Esc pressed in the wait window stops the wait it shows, as its stop button does, once the
    // button is offered and before.
    void escInTheWaitWindowStops_data() {
        QTest::addColumn<bool>("offered");
        QTest::newRow("stop offered") << true;
        QTest::newRow("message only") << false;
    }
    void escInTheWaitWindowStops() {
        QFETCH(bool, offered);
        WaitStopOffer offer;
        if (!offered)
            TFAttendere::Start(u"Lettura"_s, QString());
        bool pressed = false;
        QTimer escape;
        QObject::connect(&escape, &QTimer::timeout, [&] {
            if (pressed || !FAttendere || FAttendere->BtnInterrompi->isVisible() != offered)
                return;
            pressed = true;
            QTest::keyClick(FAttendere, Qt::Key_Escape);
        });
        escape.start(20);
        try {
            Await(Waiting::Sleep(60'000, &offer));
            QFAIL("Esc did not stop the wait");
        } catch (const StoppedError& error) {
            QCOMPARE(error.reason(), StoppedError::Reason::User);
        }
        QVERIFY(pressed);
    }

    // Both windows stand centred across the screen with their top at half the screen's height
    // less twice their own height.
    void windowsArePlacedAboveTheMiddle_data() {
        QTest::addColumn<bool>("progress");

        QTest::newRow("wait window") << false;
        QTest::newRow("progress window") << true;
    }
    void windowsArePlacedAboveTheMiddle() {
        QFETCH(bool, progress);

        QWidget* window = nullptr;
        if (progress) {
            TFAttendere_Stop::Start(u"Copia"_s, 100, u"Elaborazione in corso"_s);
            window = FAttendere_Stop;
        } else {
            TFAttendere::Start(u"Lettura"_s, QString());
            window = FAttendere;
        }

        const QRect screen = window->screen()->geometry();
        const QRect frame = window->frameGeometry();
        QCOMPARE(frame.top(), screen.top() + screen.height() / 2 - 2 * frame.height());
        QCOMPARE(frame.left(), screen.left() + (screen.width() - frame.width()) / 2);
    }

    // Each Start opens a window of its own, fresh, even while another one is open; the
    // reference follows the newest, and closing an older window leaves it alone.
    void progressStartOpensNewWindow() {
        TFAttendere_Stop::Start(u"Sto scaricando l'aggiornamento"_s, 10240,
                                u"Elaborazione in corso"_s);
        const QPointer<TFAttendere_Stop> first = FAttendere_Stop;
        QVERIFY(first);
        QVERIFY(first->isVisible());
        QCOMPARE(first->windowTitle(), u"Elaborazione in corso"_s);
        QCOMPARE(first->findChild<QLabel*>(u"LabelOperazione"_s)->text(),
                 u"Sto scaricando l'aggiornamento"_s);
        QCOMPARE(first->ProgressBar->maxValue(), 10240.0);
        QCOMPARE(first->ProgressBar->position(), 0.0);
        QVERIFY(!first->StopRequested);
        first->ProgressBar->setPosition(5000);
        first->StopRequested = true;

        TFAttendere_Stop::Start(u"Seconda"_s, 300, u"Altra"_s);
        const QPointer<TFAttendere_Stop> second = FAttendere_Stop;

        QVERIFY(second != first);
        QCOMPARE(OpenWindows<TFAttendere_Stop>().size(), 2);
        QVERIFY(!second->StopRequested);
        QCOMPARE(second->ProgressBar->maxValue(), 300.0);
        QCOMPARE(second->ProgressBar->position(), 0.0);

        first->close();
        QCOMPARE(FAttendere_Stop, second.data());
        QTRY_VERIFY(first.isNull());

        second->close();
        QVERIFY(!FAttendere_Stop);
        QTRY_VERIFY(second.isNull());
    }

    // The user presses stop while the caller's work runs and processes pending events between
    // its steps, as a download does between two progress events. Only Yes stops the work; the
    // window stays open either way.
    void stopButtonAsksBeforeStopping_data() {
        QTest::addColumn<Press>("press");
        QTest::addColumn<bool>("answer");

        QTest::newRow("click, yes") << Press::Mouse << true;
        QTest::newRow("click, no") << Press::Mouse << false;
        QTest::newRow("space, yes") << Press::Space << true;
        QTest::newRow("enter, yes") << Press::Enter << true;
        QTest::newRow("enter, no") << Press::Enter << false;
    }
    void stopButtonAsksBeforeStopping() {
        QFETCH(Press, press);
        QFETCH(bool, answer);
        constexpr int steps = 100;

        TFAttendere_Stop::Start(u"Copia"_s, steps, u"Elaborazione in corso"_s);
        TFAttendere_Stop* const window = FAttendere_Stop;
        auto* const stop = window->findChild<QToolButton*>(u"SpeedButtonStop"_s);
        if (press != Press::Mouse) {
            window->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(window));
            stop->setFocus(Qt::TabFocusReason);
            QVERIFY(stop->hasFocus());
        }
        m_sink.answer = answer;

        QTimer::singleShot(0, stop, [stop, press] {
            switch (press) {
            case Press::Mouse:
                QTest::mouseClick(stop, Qt::LeftButton);
                break;
            case Press::Space:
                QTest::keyClick(stop, Qt::Key_Space);
                break;
            case Press::Enter:
                QTest::keyClick(stop, Qt::Key_Return);
                break;
            }
        });
        int done = 0;
        while (done < steps && !window->StopRequested) {
            window->ProgressBar->setPosition(++done);
            QCoreApplication::processEvents();
        }

        const QList<std::pair<NoticeKind, QString>> asked = {
            {NoticeKind::Question, u"Sei sicuro di voler interrompere questa procedura?"_s}};
        QCOMPARE(m_sink.notices, asked);
        QCOMPARE(window->StopRequested, answer);
        QCOMPARE(done < steps, answer);
        QCOMPARE(FAttendere_Stop, window);
        QVERIFY(window->isVisible());
    }

    // While the window closes, the bar is painted full whatever the last position was; then the
    // window is freed and the reference emptied.
    void closingShowsTheBarFull_data() {
        QTest::addColumn<double>("last");

        QTest::newRow("not started") << 0.0;
        QTest::newRow("part way") << 1536.0;
        QTest::newRow("already full") << 10240.0;
    }
    void closingShowsTheBarFull() {
        QFETCH(double, last);

        TFAttendere_Stop::Start(u"Copia"_s, 10240, u"Elaborazione in corso"_s);
        const QPointer<TFAttendere_Stop> window = FAttendere_Stop;
        window->ProgressBar->setPosition(last);
        QVERIFY(QTest::qWaitForWindowExposed(window));

        // The positions the bar is painted with while the window closes.
        QList<double> painted;
        PaintWatch watch(*window->ProgressBar, [&window, &painted] {
            if (window && window->isVisible())
                painted << window->ProgressBar->position();
        });
        window->close();

        QVERIFY(!painted.isEmpty());
        QCOMPARE(painted.constLast(), 10240.0);
        QVERIFY(!FAttendere_Stop);
        QTRY_VERIFY(window.isNull());
    }

    // The bar keeps the caller's floating-point maximum and position, within 0 and the maximum,
    // and draws them in proportion, also for maximums beyond the range of an int.
    void progressBarCountsInFloatingPoint_data() {
        QTest::addColumn<double>("maximum");
        QTest::addColumn<double>("position");
        QTest::addColumn<double>("kept");
        QTest::addColumn<double>("drawn");

        QTest::newRow("part way") << 10240.0 << 1536.0 << 1536.0 << 0.15;
        QTest::newRow("half of 3 GB") << 3e9 << 1.5e9 << 1.5e9 << 0.5;
        QTest::newRow("past the end") << 100.0 << 150.0 << 100.0 << 1.0;
        QTest::newRow("below zero") << 100.0 << -5.0 << 0.0 << 0.0;
        QTest::newRow("nothing to do") << 0.0 << 10.0 << 0.0 << 0.0;
    }
    void progressBarCountsInFloatingPoint() {
        QFETCH(double, maximum);
        QFETCH(double, position);
        QFETCH(double, kept);
        QFETCH(double, drawn);

        FloatProgressBar bar(nullptr);
        bar.setMaxValue(maximum);
        bar.setPosition(position);

        QCOMPARE(bar.position(), kept);
        QCOMPARE(double(bar.value() - bar.minimum()) / (bar.maximum() - bar.minimum()), drawn);
    }

private:
    ScriptedSink m_sink;
    NoticeSink* m_previousSink = nullptr;
};

QTEST_MAIN(TestAttendere)
#include "tst_waitwindows.moc"
