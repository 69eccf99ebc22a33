/*
 * Stands in for the main window so benchmarks can drive a real shop session. The constructor
 * writes a settings file naming both databases into a temporary folder, registers itself as the
 * session's view, and blocks until the session has started. The session then calls back into the
 * view: render keeps the last state, askSearch replays the typed criteria with timed pauses and
 * optional hooks, and the other dialogs answer at once. Notices go to the sink given at
 * construction, and the destructor closes the session.
 */
#include "BenchShop.h"

#include "Figures.h"
#include "data/TIni.h"
#include "support/Await.h"
#include "support/FirebirdServer.h"
#include "support/KitDatabases.h"

#include <QCoroTimer>
#include <QFile>

#include <chrono>
#include <stdexcept>

using namespace Qt::StringLiterals;

BenchShop::BenchShop(NoticeSink& notices, const FirebirdServer& server, const KitDatabases& kit,
                     quint16 port)
    : m_notices(notices) {
    // QTemporaryDir creates its folder on construction; an invalid one means there is nowhere to
    // put the settings file.
    if (!m_dir.isValid())
        throw std::runtime_error("no folder for the bench's settings file");
    // "host/port:path" with the proxy's port in place of the server's.
    auto viaPort = [&](const QString& database) {
        // Port 0 leaves the database unchanged. With port 4000, "srv:/data/c.fdb" becomes "<server
        // host>/4000:/data/c.fdb": section from field 1 keeps everything after the first colon, so
        // a path with its own colons survives.
        return port == 0
                   ? database
                   : u"%1/%2:%3"_s.arg(server.host()).arg(port).arg(database.section(u':', 1));
    };
    const QString path = m_dir.filePath(u"Travilo_QuellanShop.Ini"_s);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write the bench's settings file");
    file.write((u"[Server]\r\nCentralDatabase="_s + viaPort(kit.central) +
                u"\r\nCentralPassword="_s + server.password() + u"\r\nDepotDatabase="_s +
                viaPort(kit.depot) + u"\r\nDepotPassword="_s + server.password() + u"\r\n"_s)
                   .toUtf8());
    file.close();
    // The file is written and closed before TIni reads it, so the settings see its whole content.
    m_settings = std::make_unique<TIni>(path);
    m_session = std::make_unique<ShopSession>(ShopPlaces::InFolder(
        *m_settings, m_dir.path() + u'/', m_dir.filePath(u"ordini.Carrello"_s)));
    m_session->setView(this);
    // Await blocks the constructor until the start task ends, and a session that fails to start
    // throws.
    if (!Await(m_session->start()))
        throw std::runtime_error("the shop session did not start");
}

BenchShop::~BenchShop() {
    m_session->close();
}

void BenchShop::render(const ShopState& state, ShopState::Parts /*changed*/) {
    // Ignores which parts changed and keeps the whole state for the benchmark to inspect.
    shown = state;
}
void BenchShop::showWait(const QString& /*message*/) {}
void BenchShop::closeWait() {}

namespace {

// What the dialog shows after each key that types `criteria` into its empty boxes, one box after
// the other.
QList<SearchCriteria> keysOf(const SearchCriteria& criteria) {
    // For boxes "ab" and "c" the result is three snapshots, one per key: {"a"}, {"ab"},
    // {"ab","c"}.
    QList<SearchCriteria> shown;
    SearchCriteria typed;
    for (std::size_t index = 0; index < kCriterionCount; ++index) {
        const auto criterion = static_cast<Criterion>(index);
        for (const QChar key : criteria.text(criterion)) {
            typed.text(criterion) += key;
            shown << typed;
        }
    }
    return shown;
}

} // namespace

QCoro::Task<bool> BenchShop::askSearch(SearchCriteria& asked, QString& searchOrder,
                                       SearchShown typing) {
    if (atSearchDialog)
        atSearchDialog();
    // The dialog opens emptied, on its sort column; then the keys, as evenly as the typing time
    // allows, and the wait before "OK".
    const QString order = u"DESCRIZIONE"_s;
    typing(SearchCriteria(), order);
    const QList<SearchCriteria> keys = searching ? keysOf(criteria) : QList<SearchCriteria>();
    // Integer division spreads typingMs over the keys, so 300 ms over 3 keys gives 100 ms per key.
    // With no keys, the whole typingMs becomes a single wait.
    const auto keyGap =
        std::chrono::milliseconds(keys.isEmpty() ? typingMs : typingMs / keys.size());
    for (const SearchCriteria& typed : keys) {
        co_await QCoro::sleepFor(keyGap);
        typing(typed, order);
    }
    // A cancelled dialog still takes its typing time, so cancelled and completed searches last
    // about the same.
    if (keys.isEmpty() && typingMs > 0)
        co_await QCoro::sleepFor(keyGap);
    if (afterLastKeyMs > 0)
        co_await QCoro::sleepFor(std::chrono::milliseconds(afterLastKeyMs));
    if (atSearchAnswer)
        atSearchAnswer();
    if (!searching)
        co_return false;
    asked = criteria;
    // The dialog's sort column unless the user changes it.
    searchOrder = order;
    co_return true;
}

QCoro::Task<bool> BenchShop::askQuantity(qint32& /*quantity*/) {
    co_return false;
}

QCoro::Task<bool> BenchShop::askDeliveryDate(QDate& /*date*/) {
    if (atDateDialog)
        atDateDialog();
    co_return true;
}

QCoro::Task<bool> BenchShop::askServerSettings() {
    co_return false;
}

void BenchShop::emptyIdBoxes(bool /*customer*/, bool /*agent*/) {}
void BenchShop::focusCustomer() {}
void BenchShop::focusArticles() {}

QCoro::Task<bool> BenchShop::notify(NoticeKind kind, QString text) {
    // The bench decides no answer itself; the sink's reply is passed back.
    const bool yes = co_await m_notices.notify(kind, text);
    co_return yes;
}

QCoro::Task<bool> BenchNotices::notify(NoticeKind kind, QString text) {
    // Informations never count as problems. Every other kind increments the counter and is
    // printed, and each notice answers false.
    if (kind == NoticeKind::Info) {
        if (onInfo)
            onInfo(text);
        co_return false;
    }
    ++problems;
    print(u"notice: "_s + text);
    co_return false;
}
