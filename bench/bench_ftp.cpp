// FTP download figures: a 5 MB picture and a 50 MB file fetched through the program's FtpClient,
// with a progress handler that processes pending events as the windows' handlers do, and a 50 MB
// installer through the whole update check with its progress window, next to libcurl fetching the
// same files from the same pyftpdlib server on loopback, each side on one handle kept for every
// file (so its control connection and login are made once, as the client's are), in turns.
//
// The yardstick is libcurl's multi interface run by a loop as plain as can be, which polls where
// the client is told by its event loop: passive mode with PASV, reads of 256 KB,
// curl_multi_perform, then curl_multi_poll for a millisecond at most, and the C library's buffered
// file. Its goal: the client within 1.1
// times its time, as the median of the two times' ratio in each run, for the downloads; the update
// check does more than download (the line after its figures times the rest), so its ratio has no
// goal. A second column gives libcurl's blocking call (curl_easy_perform) for reference: on a
// reused connection it waits about a second before some transfers (see CurlYardstick), so it says
// little of the client. The 5 MB and 50 MB files are also fetched by the client without a
// progress handler, so that the handler's share of the client's time shows.
//
//   bench_ftp [--repeat N]      (the progress window needs a platform: QT_QPA_PLATFORM=offscreen)

#include "Figures.h"
#include "data/DbErrors.h"
#include "data/FtpClient.h"
#include "forms/UpdateProgressWindow.h"
#include "support/Await.h"
#include "support/FtpServer.h"
#include "support/ScriptedNotices.h"
#include "update/UpdateCheck.h"
#include "update/UpdateTexts.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// `size` bytes, beginning with `head`.
void writeFile(const QString& path, qint64 size, const QByteArray& head = {}) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write " + path.toStdString());
    file.write(head);
    size -= head.size();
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

constexpr double kGoalRatio = 1.1;
// The client's receive buffer.
constexpr long kReceiveBuffer = 256 * 1024;

// libcurl fetching files on one easy handle kept for every download, so that its control
// connection and login are made once; each file is written by the C library's buffered stream.
//
// `Loop::Multi` is the yardstick: the handle run on a multi handle by a loop that does nothing
// but perform and poll for a millisecond at most, in passive mode with PASV, the data connection
// to the control connection's host and reads of 256 KB, as the client asks. `Loop::Blocking` is
// libcurl's blocking call in its own passive mode (EPSV): with PASV libcurl 7.88's blocking call
// waits a whole second before every download on a reused connection (the command line too:
// time_pretransfer 1.01 s from the second file on), and with EPSV too it was seen to wait about
// a second before some of the downloads here.
class CurlYardstick {
public:
    enum class Loop { Multi, Blocking };

    CurlYardstick(const FtpServer& server, Loop loop)
        : m_loop(loop), m_handle(curl_easy_init()), m_multi(curl_multi_init()),
          m_credentials((server.user() + u':' + server.password()).toUtf8()) {
        if (!m_handle || !m_multi)
            throw std::runtime_error("libcurl gave no handle");
        curl_easy_setopt(m_handle, CURLOPT_USERPWD, m_credentials.constData());
        curl_easy_setopt(m_handle, CURLOPT_FTP_SKIP_PASV_IP, 1L);
        curl_easy_setopt(m_handle, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(m_handle, CURLOPT_PROXY, "");
        curl_easy_setopt(m_handle, CURLOPT_IPRESOLVE, static_cast<long>(CURL_IPRESOLVE_V4));
        if (loop == Loop::Multi) {
            curl_easy_setopt(m_handle, CURLOPT_FTP_USE_EPSV, 0L);
            curl_easy_setopt(m_handle, CURLOPT_BUFFERSIZE, kReceiveBuffer);
        }
    }
    ~CurlYardstick() {
        curl_multi_cleanup(m_multi);
        curl_easy_cleanup(m_handle);
    }
    CurlYardstick(const CurlYardstick&) = delete;
    CurlYardstick& operator=(const CurlYardstick&) = delete;

    // Seconds to fetch `url` into `target`.
    double fetch(const QString& url, const QString& target) {
        FILE* file = std::fopen(QFile::encodeName(target).constData(), "wb");
        if (!file)
            throw std::runtime_error("cannot write " + target.toStdString());
        const QByteArray address = url.toUtf8();
        curl_easy_setopt(m_handle, CURLOPT_URL, address.constData());
        curl_easy_setopt(m_handle, CURLOPT_WRITEDATA, file);
        QElapsedTimer clock;
        clock.start();
        const CURLcode result = m_loop == Loop::Multi ? perform() : curl_easy_perform(m_handle);
        std::fclose(file);
        const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        if (result != CURLE_OK)
            throw std::runtime_error(std::string("libcurl failed: ") + curl_easy_strerror(result));
        return seconds;
    }

private:
    CURLcode perform() {
        if (curl_multi_add_handle(m_multi, m_handle) != CURLM_OK)
            throw std::runtime_error("libcurl refused the transfer");
        CURLcode result = CURLE_FAILED_INIT;
        for (bool done = false; !done;) {
            int running = 0;
            if (curl_multi_perform(m_multi, &running) != CURLM_OK)
                break;
            int queued = 0;
            while (const CURLMsg* message = curl_multi_info_read(m_multi, &queued)) {
                if (message->msg == CURLMSG_DONE) {
                    result = message->data.result;
                    done = true;
                }
            }
            if (!done && curl_multi_poll(m_multi, nullptr, 0, 1, nullptr) != CURLM_OK)
                break;
        }
        curl_multi_remove_handle(m_multi, m_handle);
        return result;
    }

    Loop m_loop;
    CURL* m_handle;
    CURLM* m_multi;
    QByteArray m_credentials;
};

// The median of the ratios of the client's time to libcurl's, run by run.
double pairedRatio(const std::vector<double>& ours, const std::vector<double>& theirs) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < ours.size(); ++i)
        ratios.push_back(ours[i] / theirs[i]);
    return median(ratios);
}

QString goalText(double ratio) {
    return u"%1 (goal <= %2: %3)"_s.arg(ratio, 0, 'f', 2)
        .arg(kGoalRatio, 0, 'f', 1)
        .arg(ratio <= kGoalRatio ? u"met"_s : u"NOT met"_s);
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    curl_global_init(CURL_GLOBAL_DEFAULT);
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
        // An installer that passes the update's check: asked with --check, it names its version.
        writeFile(server.rootDir() + u'/' + update.name, update.size,
                  "#!/bin/sh\necho 99\nexit 0\n");

        FtpClient client;
        client.Host = server.host();
        client.Port = server.port();
        client.Username = server.user();
        client.Password = server.password();
        qint64 events = 0;
        const std::function<void(qint64)> processEvents = [&](qint64) {
            ++events;
            QCoreApplication::processEvents();
        };
        Await(client.ConnectAsync());
        CurlYardstick multi(server, CurlYardstick::Loop::Multi);
        CurlYardstick blocking(server, CurlYardstick::Loop::Blocking);

        print(u"FTP downloads from pyftpdlib on 127.0.0.1, median of %1 runs, in turns; "
              u"load average %2"_s.arg(repeat)
                  .arg(loadAverage()));
        print(u"| file | FtpClient MB/s | multi loop MB/s | FtpClient / multi loop | "
              u"FtpClient without progress handler / multi loop | blocking call MB/s | "
              u"FtpClient / blocking call | progress events |"_s);
        print(u"|---|---|---|---|---|---|---|---|"_s);
        for (const Case& c : cases) {
            std::vector<double> ours;
            std::vector<double> quiet;
            std::vector<double> loop;
            std::vector<double> block;
            const QString target = local.filePath(c.name);
            const QString url =
                u"ftp://%1:%2/%3"_s.arg(server.host()).arg(server.port()).arg(c.name);
            // Each side writes a new file, as truncating the other's costs the one that does it,
            // and they take turns at going first.
            auto fetchOurs = [&](const std::function<void(qint64)>& onWork,
                                 std::vector<double>& times) {
                QFile::remove(target);
                client.OnWork = onWork;
                events = 0;
                QElapsedTimer clock;
                clock.start();
                Await(client.GetAsync(c.name, target, true, false));
                times.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e9);
                if (sizeOf(target) != c.size)
                    throw std::runtime_error("FtpClient fetched a wrong size");
            };
            auto fetchCurl = [&](CurlYardstick& curl, std::vector<double>& times) {
                QFile::remove(target);
                times.push_back(curl.fetch(url, target));
                if (sizeOf(target) != c.size)
                    throw std::runtime_error("libcurl fetched a wrong size");
            };
            qint64 handlerEvents = 0;
            const std::vector<std::function<void()>> sides{
                [&] {
                    fetchOurs(processEvents, ours);
                    handlerEvents = events;
                },
                [&] { fetchOurs(nullptr, quiet); },
                [&] { fetchCurl(multi, loop); },
                [&] { fetchCurl(blocking, block); },
            };
            for (int run = 0; run < repeat; ++run) {
                for (std::size_t i = 0; i < sides.size(); ++i)
                    sides[(i + static_cast<std::size_t>(run)) % sides.size()]();
            }
            const double mb = static_cast<double>(c.size) / (1 << 20);
            print(u"| %1 MB | %2 | %3 | %4 | %5 | %6 | %7 | %8 |"_s.arg(mb, 0, 'f', 0)
                      .arg(mb / median(ours), 0, 'f', 0)
                      .arg(mb / median(loop), 0, 'f', 0)
                      .arg(goalText(pairedRatio(ours, loop)))
                      .arg(pairedRatio(quiet, loop), 0, 'f', 2)
                      .arg(mb / median(block), 0, 'f', 0)
                      .arg(pairedRatio(ours, block), 0, 'f', 2)
                      .arg(handlerEvents));
        }

        // The update path: the check lists the folder, asks (answered at once here), and
        // downloads with the progress window painting and processing events at every event.
        client.OnWork = nullptr;
        UpdateProgressWindow window;
        const QString updateDir = local.filePath(u"Update/"_s);
        QDir().mkpath(updateDir);
        std::vector<double> ours;
        std::vector<double> loop;
        std::vector<double> block;
        const QString url =
            u"ftp://%1:%2/%3"_s.arg(server.host()).arg(server.port()).arg(update.name);
        const QString installer = local.filePath(u"installer"_s);
        auto checkOurs = [&] {
            ScriptedNotices notices;
            UpdateCheck check(notices, client, window, server.port(), updateDir);
            notices.answers = {true};
            QElapsedTimer clock;
            clock.start();
            try {
                Await(check.CheckForUpdate());
            } catch (const SilentAbort&) {
                for (const ScriptedNotices::Notice& notice : notices.notices)
                    print(u"notice: "_s + notice.text);
                throw;
            }
            ours.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e9);
            if (sizeOf(check.DownloadedInstaller()) != update.size)
                throw std::runtime_error("the update check fetched a wrong size");
            QFile::remove(check.DownloadedInstaller());
        };
        auto fetchCurl = [&](CurlYardstick& curl, std::vector<double>& times) {
            QFile::remove(installer);
            times.push_back(curl.fetch(url, installer));
        };
        const std::vector<std::function<void()>> sides{
            checkOurs,
            [&] { fetchCurl(multi, loop); },
            [&] { fetchCurl(blocking, block); },
        };
        for (int run = 0; run < repeat; ++run) {
            for (std::size_t i = 0; i < sides.size(); ++i)
                sides[(i + static_cast<std::size_t>(run)) % sides.size()]();
        }
        const double mb = static_cast<double>(update.size) / (1 << 20);
        print(u"| %1 MB installer, update check with its window | %2 | %3 | %4 | | %5 | %6 | |"_s
                  .arg(mb, 0, 'f', 0)
                  .arg(mb / median(ours), 0, 'f', 0)
                  .arg(mb / median(loop), 0, 'f', 0)
                  .arg(pairedRatio(ours, loop), 0, 'f', 2)
                  .arg(mb / median(block), 0, 'f', 0)
                  .arg(pairedRatio(ours, block), 0, 'f', 2));

        // What the update check does besides the download: a new login with the folder, its
        // listing, the file's size and the resume question, and the installer's own check.
        std::vector<double> commands;
        std::vector<double> checks;
        const QString name = update.name.section(u'/', -1);
        for (int run = 0; run < repeat; ++run) {
            QElapsedTimer clock;
            clock.start();
            client.Disconnect();
            Await(client.ConnectAsync());
            Await(client.ChangeDirAsync(u"Programma"_s));
            Await(client.ListNamesAsync());
            Await(client.SizeAsync(name));
            Await(client.CanResumeAsync());
            commands.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
            clock.start();
            const std::optional<QString> refusal = Await(CheckInstaller(installer, u"99"_s));
            checks.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
            if (refusal)
                throw std::runtime_error("the installer's check refused it: " +
                                         refusal->toStdString());
        }
        print(u"Update check besides the download, medians: login, folder, listing, size and "
              u"resume question %1 ms; the installer's own check %2 ms; the download alone in "
              u"the multi loop %3 ms"_s.arg(median(commands), 0, 'f', 1)
                  .arg(median(checks), 0, 'f', 1)
                  .arg(median(loop) * 1000, 0, 'f', 1));
    } catch (const std::exception& error) {
        print(u"bench_ftp: "_s + QString::fromLocal8Bit(error.what()));
        return 1;
    }
    return 0;
}
