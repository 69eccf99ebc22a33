#include "catalogue/ArticlePicture.h"

#include "data/FtpClient.h"
#include "data/Notices.h"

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

ArticlePicture::ArticlePicture(FtpClient& ftp, int picturePort, QString exeDir)
    : m_ftp(ftp), m_picturePort(picturePort), m_exeDir(std::move(exeDir)) {}

bool ArticlePicture::Show(qint64 idArtDep) {
    if (m_running)
        return false;
    m_running = true;
    bool opened = false;
    try {
        opened = fetchAndOpen(idArtDep);
    } catch (const std::exception&) {
        // No network, a refused login, a missing folder or a failed transfer: the picture is
        // simply not shown.
    }
    m_running = false;
    return opened;
}

bool ArticlePicture::fetchAndOpen(qint64 idArtDep) {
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
        m_ftp.Connect();
    // A connection kept from the last picture is in the pictures folder already.
    if (m_ftp.CurrentDir() != QString(Folder).replace(u'\\', u'/'))
        m_ftp.ChangeDir(Folder);

    const QString name = QString::number(idArtDep) + u".jpg"_s;
    const qint64 size = m_ftp.Size(name);
    if (size <= 0)
        return false;

    // The picture comes into a file of its own and takes the place of the last one only when it
    // is whole: a cut transfer neither opens half a picture nor costs the one shown before.
    QTemporaryFile part(m_exeDir + u"ImgTmp-XXXXXX.part"_s);
    if (!part.open())
        return false;
    part.close();
    m_ftp.Get(name, part.fileName(), true, false);
    if (QFileInfo(part.fileName()).size() != size)
        return false;
    const QString target = PictureFile();
    QFile::remove(target);
    if (!QFile::rename(part.fileName(), target))
        return false;
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(target)))
        return true;
    // The picture has arrived, but nothing on this system shows it: the user can still open the
    // file.
    ShowWarning(u"Impossibile visualizzare l'immagine: nessun programma di questo computer ha "
                u"potuto aprirla.\rL'immagine è stata salvata nel file\r"_s +
                QDir::toNativeSeparators(target));
    return false;
}
