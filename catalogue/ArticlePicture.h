#pragma once

#include <QCoroTask>
#include <QString>

class FtpClient;
class NoticeSink;

// The full-size picture of an article, fetched from the pictures folder of the FTP service and
// opened in the system's picture viewer.
//
// It shares the program's one FTP client with the update check, which leaves it on another port:
// a request first brings the client back to the pictures port, and leaves it connected in the
// pictures folder for the next one. A picture that cannot be fetched is not reported (the click
// simply opens nothing); one that arrived but that no program could open is, with the file it was
// saved in.
class ArticlePicture {
public:
    // `exeDir` (with a trailing separator) receives the picture as "ImgTmp.jpg".
    ArticlePicture(NoticeSink& notices, FtpClient& ftp, int picturePort, QString exeDir);

    // Fetches the picture of the depot article `idArtDep` and opens it. False, and nothing
    // opened, when anything fails on the way; the picture opened before is then kept unless the
    // new one arrived and only its opening failed. A request while one is running (the window
    // works while it waits) is ignored.
    QCoro::Task<bool> Show(qint64 idArtDep);

    QString PictureFile() const { return m_exeDir + QStringLiteral("ImgTmp.jpg"); }

    static const QString Folder;

private:
    QCoro::Task<bool> fetchAndOpen(qint64 idArtDep);

    NoticeSink& m_notices;
    FtpClient& m_ftp;
    int m_picturePort;
    QString m_exeDir;
    bool m_running = false;
};
