#include "cart/OrderedCartFile.h"

#include "data/DbErrors.h"
#include "data/Waiting.h"
#include "system/SystemRoutines.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QSaveFile>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace {

const QString kOrders = u"Ordini"_s;
const QString kDocument = u"Documento"_s;
const QString kOwner = u"IdCliLib"_s;
const QString kReview = u"Revisione"_s;
const QString kRows = u"Righe"_s;
const QString kArticle = u"IdArtDep"_s;
const QString kQuantity = u"Quantita"_s;
const QString kClaim = u"Prenotazione"_s;
const QString kClaimAsked = u"chiesta"_s;
const QString kClaimTaken = u"confermata"_s;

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

namespace {

// How long a lock may stand before it counts as left behind even by a copy that seems to run
// (its process number taken by another program since): far longer than any commit waits.
constexpr int kStaleLockMs = 5 * 60 * 1000;
constexpr int kLockTryEveryMs = 50;
// How long a lock's file may stand without its holder written in it before it counts as none.
constexpr int kUnownedLockMs = 1000;

QString lockFailure(QLockFile::LockError error) {
    return error == QLockFile::PermissionError ? u"permesso negato nella cartella del programma"_s
                                               : u"errore sconosciuto"_s;
}

} // namespace

OrderedCartFile::Lock::Lock(std::unique_ptr<QLockFile> lock) noexcept : m_lock(std::move(lock)) {}

// The QLockFile lets go of the lock as it goes.
OrderedCartFile::Lock::Lock(Lock&& other) noexcept = default;
OrderedCartFile::Lock& OrderedCartFile::Lock::operator=(Lock&& other) noexcept = default;
OrderedCartFile::Lock::~Lock() = default;

QCoro::Task<OrderedCartFile::Lock> OrderedCartFile::Lock::Take(const OrderedCartFile& file,
                                                               Waiting::Observer* waits) {
    const QString lockPath = file.path() + u".lock"_s;
    Lock lock(std::make_unique<QLockFile>(lockPath));
    lock.m_lock->setStaleLockTime(kStaleLockMs);
    const QString cannotLock = u"Impossibile creare il blocco del file dell'ordine in sospeso"_s;
    // One wait from the first try to the last, so that a wait that lasts shows the wait window
    // with its stop.
    Waiting::StepWait wait(waits);
    QElapsedTimer waited;
    waited.start();
    // Since when the lock's file has been there without saying which copy holds it.
    QElapsedTimer unowned;
    while (!lock.m_lock->tryLock(0)) {
        if (lock.m_lock->error() != QLockFile::LockFailedError)
            fail(cannotLock, lockPath, lockFailure(lock.m_lock->error()));
        // A copy that takes the lock writes who it is at once: a file that stays without that
        // (a folder in its place, a file nobody can read) is no lock of any copy and will never
        // go by itself.
        qint64 pid = 0;
        QString host;
        QString application;
        if (lock.m_lock->getLockInfo(&pid, &host, &application)) {
            unowned.invalidate();
        } else if (!unowned.isValid()) {
            unowned.start();
        } else if (unowned.elapsed() >= kUnownedLockMs) {
            fail(cannotLock, lockPath, u"il file esiste ma non è un blocco valido: eliminarlo"_s);
        }
        if (waited.elapsed() >= kLockWaitMs)
            fail(u"Il file dell'ordine in sospeso è in uso da un'altra copia del programma"_s,
                 file.path(), u"riprovare tra poco"_s);
        const bool stopped = co_await wait.step(kLockTryEveryMs);
        if (stopped)
            throw StoppedError(wait.reason(), false);
    }
    co_return std::move(lock);
}

QList<OrderedCart> OrderedCartFile::Read() const {
    QFile file(m_path);
    if (!file.exists())
        return {};
    const QString unreadable = u"Impossibile leggere l'ordine in sospeso nel file"_s;
    if (!file.open(QIODevice::ReadOnly))
        fail(unreadable, m_path, file.errorString());
    QJsonParseError error;
    const QJsonObject object = QJsonDocument::fromJson(file.readAll(), &error).object();
    const auto invalid = [&] { fail(unreadable, m_path, u"contenuto non valido"_s); };
    if (error.error != QJsonParseError::NoError)
        invalid();
    // A file of an older version holds its one record as the whole file.
    const QJsonArray records =
        object.contains(kOrders) ? object.value(kOrders).toArray() : QJsonArray{object};
    QList<OrderedCart> orders;
    for (const QJsonValue& record : records) {
        const QJsonObject fields = record.toObject();
        const QJsonValue document = fields.value(kDocument);
        const QJsonValue owner = fields.value(kOwner);
        const QJsonValue rows = fields.value(kRows);
        const QJsonValue review = fields.value(kReview);
        const QJsonValue claim = fields.value(kClaim);
        if (!document.isDouble() || !owner.isDouble() || !rows.isArray() ||
            !(review.isString() || review.isUndefined()) ||
            !(claim.isUndefined() || claim == kClaimAsked || claim == kClaimTaken))
            invalid();
        OrderedCart order;
        order.documentId = document.toInteger();
        order.idCliLib = owner.toInteger();
        order.review = review.toString();
        if (!claim.isUndefined())
            order.claim =
                claim == kClaimAsked ? OrderedCart::Claim::Asked : OrderedCart::Claim::Taken;
        for (const QJsonValue& value : rows.toArray()) {
            const QJsonObject row = value.toObject();
            if (!row.value(kArticle).isDouble() || !row.value(kQuantity).isDouble())
                invalid();
            order.rows.append({row.value(kArticle).toInteger(), row.value(kQuantity).toInteger()});
        }
        orders.append(order);
    }
    return orders;
}

void OrderedCartFile::Add(const OrderedCart& order) const {
    QList<OrderedCart> orders = Read();
    orders.removeIf([&order](const OrderedCart& other) { return other.review == order.review; });
    orders.append(order);
    writeAll(orders);
}

void OrderedCartFile::Remove(const QString& review) const {
    QList<OrderedCart> orders = Read();
    if (orders.removeIf([&review](const OrderedCart& order) { return order.review == review; }) ==
        0)
        return;
    if (!orders.isEmpty()) {
        writeAll(orders);
        return;
    }
    QFile file(m_path);
    if (file.exists() && !file.remove())
        fail(u"Impossibile eliminare il file dell'ordine in sospeso"_s, m_path, file.errorString());
}

void OrderedCartFile::writeAll(const QList<OrderedCart>& orders) const {
    QJsonArray records;
    for (const OrderedCart& order : orders) {
        QJsonArray rows;
        for (const CartStatements::CartLine& line : order.rows)
            rows.append(QJsonObject{{kArticle, line.idArtDep}, {kQuantity, line.quantity}});
        QJsonObject record{{kDocument, order.documentId},
                           {kOwner, order.idCliLib},
                           {kRows, rows},
                           {kReview, order.review}};
        if (order.claim != OrderedCart::Claim::Kept)
            record.insert(kClaim,
                          order.claim == OrderedCart::Claim::Asked ? kClaimAsked : kClaimTaken);
        records.append(record);
    }
    const QJsonObject object{{kOrders, records}};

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
