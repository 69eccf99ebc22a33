// The real window's figures: the time from a press of the search button (the credential check,
// the wait window, the dialog, the count, the page) or of a page button to the grid painted on
// the screen, and the peak memory of the process, on a private Firebird server on loopback with
// the kit's demo catalogue. The dialog is answered by a poll every 20 ms, which the search times
// include.
//
//   bench_window [--articles N] [--repeat N]   (needs a platform: QT_QPA_PLATFORM=offscreen)

#include "../tests/search/ShopFixture.h"
#include "Figures.h"
#include "forms/ArticleGrid.h"
#include "support/ScriptedNotices.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

struct Options {
    int articles = 100000;
    int repeat = 9;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

// Presses `button` and waits until the grid has painted what the press loaded.
double pressAndPaintMs(TFMain& w, QPushButton* button) {
    QElapsedTimer clock;
    clock.start();
    button->click();
    w.DbGrid->viewport()->repaint();
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

int run(const Options& options) {
    print(u"Window benchmark, %1, %2 cores, load average %3, %4 articles, %5 rounds"_s.arg(
        QDateTime::currentDateTime().toString(u"yyyy-MM-dd HH:mm"_s),
        QString::number(QThread::idealThreadCount()), loadAverage(),
        QString::number(options.articles), QString::number(options.repeat)));
    ShopFixture shop(options.articles);
    ScriptedNotices notices;
    TFMain& w = shop.start();
    w.resize(1280, 720);
    w.EditIDCliente->setText(u"1001"_s);
    w.EditPassword->setText(u"demo"_s);
    w.EditRighePerPagina->setValue(100);
    // Signed in with a first search; every search answers its dialog at once.
    ShopFixture::answerSearch(
        [](QWidget& dialog) { ShopFixture::setBox(dialog, u"EditDescrizione"_s, u"CARTA"_s); });
    w.BtnConferma->click();
    struct Case {
        QString name;
        QString words;
    };
    const std::vector<Case> cases = {{u"search CARTA, page 1"_s, u"CARTA"_s},
                                     {u"search VERDE | BLU, page 1"_s, u"VERDE | BLU"_s}};
    print(u"%1 %2 %3"_s.arg(u"case"_s, -40).arg(u"rows"_s, 5).arg(u"ms to the painted page"_s, 24));
    for (const Case& c : cases) {
        std::vector<double> search;
        std::vector<double> next;
        for (int round = 0; round < options.repeat; ++round) {
            ShopFixture::answerSearch([&c](QWidget& dialog) {
                ShopFixture::setBox(dialog, u"EditDescrizione"_s, c.words);
            });
            search.push_back(pressAndPaintMs(w, w.BtnRicerca));
            next.push_back(pressAndPaintMs(w, w.BtnNextPage));
        }
        const int rows = w.DsArtGen->rowCount();
        print(u"%1 %2 %3"_s.arg(c.name, -40).arg(rows, 5).arg(fixed(median(search)), 24));
        print(u"%1 %2 %3"_s.arg(c.name.section(u',', 0, 0) + u", next page"_s, -40)
                  .arg(rows, 5)
                  .arg(fixed(median(next)), 24));
    }
    for (const auto& notice : notices.notices) {
        if (notice.kind != NoticeKind::Info)
            print(u"notice: "_s + notice.text);
    }
    print(u"Peak memory of the window's process: %1 MB; load average at the end: %2"_s.arg(
        fixed(peakMemoryMb()), loadAverage()));
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    // The offscreen platform says at every dialog what it cannot do; the figures are what counts.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type != QtWarningMsg || !text.startsWith(u"This plugin does not support"_s))
            std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    });
    QApplication app(argc, argv);
    try {
        Options options;
        parseIntOptions(QCoreApplication::arguments(),
                        {{u"--articles"_s, &options.articles}, {u"--repeat"_s, &options.repeat}},
                        "bench_window");
        return run(options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_window: %s\n", e.what());
    }
    return 1;
}
