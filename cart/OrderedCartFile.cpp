#include "cart/OrderedCartFile.h"

#include "data/DbErrors.h"
#include "system/SystemRoutines.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace {

const QString kDocument = u"Documento"_s;
const QString kOwner = u"IdCliLib"_s;
const QString kRows = u"Righe"_s;
const QString kArticle = u"IdArtDep"_s;
const QString kQuantity = u"Quantita"_s;

QString fileNamePart(const QString& name) {
    QString part = name;
    for (QChar& c : part) {
        if (!c.isLetterOrNumber() && c != u'-')
            c = u'_';
    }
    return part;
}

[[noreturn]] void fail(const QString& what, const QString& path, const QString& reason) {
    throw AppError(what + u" "_s + QDir::toNativeSeparators(path) + u": "_s + reason);
}

#ifdef Q_OS_UNIX
// The rename is on the disk only once the folder that holds the name is.
bool syncFolder(const QString& path) {
    const int folder =
        ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY);
    if (folder < 0)
        return false;
    const bool synced = ::fsync(folder) == 0;
    ::close(folder);
    return synced;
}
#endif

} // namespace

QString OrderedCartFile::DefaultPath() {
    return QDir(QCoreApplication::applicationDirPath())
        .filePath(ExeBaseName() + u'_' + fileNamePart(LocalComputerName()) + u'_' +
                  fileNamePart(WindowsUserName()) + u".Carrello"_s);
}

std::optional<OrderedCart> OrderedCartFile::Read() const {
    QFile file(m_path);
    if (!file.exists())
        return std::nullopt;
    const QString unreadable = u"Impossibile leggere l'ordine in sospeso nel file"_s;
    if (!file.open(QIODevice::ReadOnly))
        fail(unreadable, m_path, file.errorString());
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(file.readAll(), &error);
    const QJsonObject object = json.object();
    const QJsonValue document = object.value(kDocument);
    const QJsonValue owner = object.value(kOwner);
    const QJsonValue rows = object.value(kRows);
    if (error.error != QJsonParseError::NoError || !document.isDouble() || !owner.isDouble() ||
        !rows.isArray())
        fail(unreadable, m_path, u"contenuto non valido"_s);
    OrderedCart order;
    order.documentId = document.toInteger();
    order.idCliLib = owner.toInteger();
    for (const QJsonValue& value : rows.toArray()) {
        const QJsonObject row = value.toObject();
        if (!row.value(kArticle).isDouble() || !row.value(kQuantity).isDouble())
            fail(unreadable, m_path, u"contenuto non valido"_s);
        order.rows.append({row.value(kArticle).toInteger(), row.value(kQuantity).toInteger()});
    }
    return order;
}

void OrderedCartFile::Write(const OrderedCart& order) const {
    QJsonArray rows;
    for (const CartStatements::CartLine& line : order.rows)
        rows.append(QJsonObject{{kArticle, line.idArtDep}, {kQuantity, line.quantity}});
    const QJsonObject object{
        {kDocument, order.documentId}, {kOwner, order.idCliLib}, {kRows, rows}};

    const QString unwritable = u"Impossibile registrare l'ordine nel file"_s;
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        fail(unwritable, m_path, file.errorString());
    const QByteArray text = QJsonDocument(object).toJson();
    if (file.write(text) != text.size() || !file.flush())
        fail(unwritable, m_path, file.errorString());
#ifdef Q_OS_UNIX
    // The data reach the disk before the new name points at them.
    if (::fsync(file.handle()) != 0)
        fail(unwritable, m_path, qt_error_string(errno));
#endif
    if (!file.commit())
        fail(unwritable, m_path, file.errorString());
#ifdef Q_OS_UNIX
    if (!syncFolder(m_path))
        fail(unwritable, m_path, qt_error_string(errno));
#endif
}

void OrderedCartFile::Remove() const {
    QFile file(m_path);
    if (file.exists() && !file.remove())
        fail(u"Impossibile eliminare il file dell'ordine in sospeso"_s, m_path, file.errorString());
}
