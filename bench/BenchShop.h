#pragma once

#include "data/Notices.h"
#include "shop/ShopSession.h"

#include <QTemporaryDir>

#include <functional>
#include <memory>

class FirebirdServer;
class TIni;
struct KitDatabases;

// The customer of the demo data with a cart, as the sign-in bar holds them.
inline const Credentials kBenchCustomer{QStringLiteral("1001"), {}, QStringLiteral("demo")};

// The shop session as the benchmarks drive it, the way the main window drives it: a settings
// file beside it names both databases of the server (through `port` when not 0: a proxy's in
// front of the server), the session starts on it, and this object shows it in place of the
// window, its notices going to `notices`. It answers the search dialog with `criteria` typed into
// it key by key as a user types them (or cancels it when `searching` is false), the delivery date
// dialog with the date proposed, and no quantity dialog nor the dialog of the servers, which its
// settings name.
class BenchShop : public ShopView {
public:
    BenchShop(NoticeSink& notices, const FirebirdServer& server, const KitDatabases& kit,
              quint16 port = 0);
    ~BenchShop() override;
    BenchShop(const BenchShop&) = delete;
    BenchShop& operator=(const BenchShop&) = delete;

    ShopSession& session() { return *m_session; }

    SearchCriteria criteria;
    bool searching = true;
    // What the session rendered last.
    ShopState shown;
    // Called as the search dialog and the date dialog open, before they are answered.
    std::function<void()> atSearchDialog;
    std::function<void()> atDateDialog;
    // How long the user types the criteria into the search dialog, a key at a time, the wait
    // from the last key to "OK", and what is called at "OK".
    int typingMs = 0;
    int afterLastKeyMs = 0;
    std::function<void()> atSearchAnswer;

    void render(const ShopState& state, ShopState::Parts changed) override;
    void showWait(const QString& message) override;
    void closeWait() override;
    QCoro::Task<bool> askSearch(SearchCriteria& asked, QString& searchOrder,
                                SearchShown typing) override;
    QCoro::Task<bool> askQuantity(qint32& quantity) override;
    QCoro::Task<bool> askDeliveryDate(QDate& date) override;
    QCoro::Task<bool> askServerSettings() override;
    void emptyIdBoxes(bool customer, bool agent) override;
    void focusCustomer() override;
    void focusArticles() override;
    QCoro::Task<bool> notify(NoticeKind kind, QString text) override;

private:
    NoticeSink& m_notices;
    QTemporaryDir m_dir;
    std::unique_ptr<TIni> m_settings;
    std::unique_ptr<ShopSession> m_session;
};

// The notices of a benchmark: what is no news (an information) is left out, anything else is
// printed; `onInfo`, when set, hears the informations.
class BenchNotices : public NoticeSink {
public:
    BenchNotices() = default;
    BenchNotices(const BenchNotices&) = delete;
    BenchNotices& operator=(const BenchNotices&) = delete;

    QCoro::Task<bool> notify(NoticeKind kind, QString text) override;

    std::function<void(const QString&)> onInfo;
    int problems = 0;
};
