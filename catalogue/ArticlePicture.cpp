#include "catalogue/ArticlePicture.h"

#include "data/FtpClient.h"
#include "data/Notices.h"
#include "system/SystemRoutines.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QUrl>

#include <exception>
#include <utility>

using namespace Qt::StringLiterals;

const QString ArticlePicture::Folder = u"\\DbTravilo\\ArtImmagini_"_s + QString::number(2293);

ArticlePicture::ArticlePicture(NoticeSink& notices, FtpClient& ftp, int picturePort, QString exeDir)
    : m_notices(notices), m_ftp(ftp), m_picturePort(picturePort), m_exeDir(std::move(exeDir)) {}

QCoro::Task<bool> ArticlePicture::Show(qint64 idArtDep) {
    if (m_running)
        co_return false;
    m_running = true;
    bool opened = false;
    try {
        opened = co_await fetchAndOpen(idArtDep);
    } catch (const std::exception&) {
        // No network, a refused login, a missing folder or a failed transfer: the picture is
        // simply not shown.
    }
    m_running = false;
    co_return opened;
}

QCoro::Task<bool> ArticlePicture::fetchAndOpen(qint64 idArtDep) {
    bool connected = false;
    try {
        if (m_ftp.Port != m_picturePort) {
            if (m_ftp.Connected())
                m_ftp.Disconnect();
            m_ftp.Port = m_picturePort;
        }
        connected = m_ftp.Connected();
    } catch (const std::exception&) {
        connected = false;
    }
    if (!connected)
        co_await m_ftp.ConnectAsync();
    // A connection kept from the last picture is in the pictures folder already.
    if (m_ftp.CurrentDir() != QString(Folder).replace(u'\\', u'/'))
        co_await m_ftp.ChangeDirAsync(Folder);

    const QString name = QString::number(idArtDep) + u".jpg"_s;
    const qint64 size = co_await m_ftp.SizeAsync(name);
    if (size <= 0)
        co_return false;

    // The picture comes into a file of its own and takes the place of the last one only when it
    // is whole: a cut transfer neither opens half a picture nor costs the one shown before.
    QTemporaryFile part(m_exeDir + u"ImgTmp-XXXXXX.part"_s);
    if (!part.open())
        co_return false;
    part.close();
    co_await m_ftp.GetAsync(name, part.fileName(), true, false);
    if (QFileInfo(part.fileName()).size() != size)
        co_return false;
    const QString target = PictureFile();
    QFile::remove(target);
    if (!QFile::rename(part.fileName(), target))
        co_return false;
    // The viewer goes on by itself: it takes none of the program's open files with it.
    KeepOpenFilesFromChildren();
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(target)))
        co_return true;
    // The picture has arrived, but nothing on this system shows it: the user can still open the
    // file.
    co_await TellWarning(
        m_notices, u"Impossibile visualizzare l'immagine: nessun programma di questo computer ha "
                   u"potuto aprirla.\rL'immagine è stata salvata nel file\r"_s +
                       QDir::toNativeSeparators(target));
    co_return false;
}
