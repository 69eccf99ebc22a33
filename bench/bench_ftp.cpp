// FTP download figures: a 5 MB picture and a 50 MB file fetched through the program's FtpClient,
// with a progress handler that processes pending events as the windows' handlers do, and a 50 MB
// installer through the whole update check with its progress window, next to the curl command
// line fetching the same files from the same pyftpdlib server on loopback.
//
//   bench_ftp [--repeat N]      (the progress window needs a platform: QT_QPA_PLATFORM=offscreen)

#include "Figures.h"
#include "data/FtpClient.h"
#include "data/ProgramValues.h"
#include "forms/UpdateProgressWindow.h"
#include "support/FtpServer.h"
#include "support/ScriptedNotices.h"
#include "update/UpdateCheck.h"
#include "update/UpdateTexts.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

void writeFile(const QString& path, qint64 size) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write " + path.toStdString());
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (qsizetype i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>((i * 31) & 0xff);
    for (qint64 written = 0; written < size; written += block.size())
        file.write(block.constData(), std::min<qint64>(block.size(), size - written));
}

qint64 sizeOf(const QString& path) {
    return QFile(path).size();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Seconds that the curl command line takes to fetch `url` into `target`.
double curlFetch(const FtpServer& server, const QString& url, const QString& target) {
    QProcess curl;
    QElapsedTimer clock;
    clock.start();
    curl.start(u"curl"_s,
               {u"--silent"_s, u"--show-error"_s, u"--disable-epsv"_s, u"--ftp-skip-pasv-ip"_s,
                u"--user"_s, server.user() + u':' + server.password(), u"--output"_s, target, url});
    if (!curl.waitForFinished(600000) || curl.exitCode() != 0)
        throw std::runtime_error("curl failed: " + curl.readAllStandardError().toStdString());
    return static_cast<double>(clock.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    int repeat = 5;
    const QStringList args = app.arguments();
    if (const qsizetype at = args.indexOf(u"--repeat"_s); at >= 0 && at + 1 < args.size())
        repeat = std::max(1, args[at + 1].toInt());

    try {
        FtpServer server;
        QTemporaryDir local;
        struct Case {
            QString name;
            qint64 size;
        };
        const std::vector<Case> cases{{u"picture.jpg"_s, 5ll << 20}, {u"file.bin"_s, 50ll << 20}};
        for (const Case& c : cases)
            writeFile(server.rootDir() + u'/' + c.name, c.size);
        const Case update{u"Programma/"_s + UpdateTexts::kInstallerPrefix + u"99"_s +
                              UpdateTexts::kInstallerExtension,
                          50ll << 20};
        QDir(server.rootDir()).mkdir(u"Programma"_s);
        writeFile(server.rootDir() + u'/' + update.name, update.size);

        FtpClient client;
        client.Host = server.host();
        client.Port = server.port();
        client.Username = server.user();
        client.Password = server.password();
        qint64 events = 0;
        client.OnWork = [&](qint64) {
            ++events;
            QCoreApplication::processEvents();
        };
        client.Connect();

        print(u"FTP downloads from pyftpdlib on 127.0.0.1, median of %1 runs"_s.arg(repeat));
        print(u"| file | FtpClient MB/s | curl MB/s | ratio curl/FtpClient | progress events |"_s);
        print(u"|---|---|---|---|---|"_s);
        for (const Case& c : cases) {
            std::vector<double> ours;
            std::vector<double> theirs;
            const QString target = local.filePath(c.name);
            const QString url =
                u"ftp://%1:%2/%3"_s.arg(server.host()).arg(server.port()).arg(c.name);
            for (int run = 0; run < repeat; ++run) {
                events = 0;
                QElapsedTimer clock;
                clock.start();
                client.Get(c.name, target, true, false);
                ours.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e9);
                if (sizeOf(target) != c.size)
                    throw std::runtime_error("FtpClient fetched a wrong size");
                theirs.push_back(curlFetch(server, url, target));
                if (sizeOf(target) != c.size)
                    throw std::runtime_error("curl fetched a wrong size");
            }
            const double mb = static_cast<double>(c.size) / (1 << 20);
            const double oursRate = mb / median(ours);
            const double theirsRate = mb / median(theirs);
            print(u"| %1 MB | %2 | %3 | %4 | %5 |"_s.arg(mb, 0, 'f', 0)
                      .arg(oursRate, 0, 'f', 0)
                      .arg(theirsRate, 0, 'f', 0)
                      .arg(theirsRate / oursRate, 0, 'f', 2)
                      .arg(events));
        }

        // The update path: the check lists the folder, asks (answered at once here), and
        // downloads with the progress window painting and processing events at every event.
        client.OnWork = nullptr;
        UpdateProgressWindow window;
        const QString updateDir = local.filePath(u"Update/"_s);
        QDir().mkpath(updateDir);
        std::vector<double> ours;
        std::vector<double> theirs;
        const QString url =
            u"ftp://%1:%2/%3"_s.arg(server.host()).arg(server.port()).arg(update.name);
        for (int run = 0; run < repeat; ++run) {
            UpdateCheck check(client, window, server.port(), updateDir);
            ScriptedNotices notices;
            notices.answers = {true};
            QElapsedTimer clock;
            clock.start();
            check.CheckForUpdate();
            ours.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e9);
            if (sizeOf(PendingInstaller) != update.size)
                throw std::runtime_error("the update check fetched a wrong size");
            QFile::remove(PendingInstaller);
            theirs.push_back(curlFetch(server, url, local.filePath(u"installer"_s)));
        }
        const double mb = static_cast<double>(update.size) / (1 << 20);
        print(u"| %1 MB installer, update check with its window | %2 | %3 | %4 | |"_s
                  .arg(mb, 0, 'f', 0)
                  .arg(mb / median(ours), 0, 'f', 0)
                  .arg(mb / median(theirs), 0, 'f', 0)
                  .arg(median(ours) / median(theirs), 0, 'f', 2));
    } catch (const std::exception& error) {
        print(u"bench_ftp: "_s + QString::fromLocal8Bit(error.what()));
        return 1;
    }
    return 0;
}
