#include "shop/AccountFlow.h"

#include "catalogue/ArticleQuery.h"
#include "data/Databases.h"

#include <utility>

AccountFlow::AccountFlow(NoticeSink& notices, Databases& db)
    : m_signIn(db.QDep), m_cartOwner(notices, db.QSrv), m_idCliLib(ArticleQuery::kNoCartOwner) {}

qint64 AccountFlow::customer() const noexcept {
    return m_account ? m_account->idCliente() : 0;
}

qint64 AccountFlow::agent() const noexcept {
    return m_account ? m_account->idAgente() : 0;
}

QCoro::Task<bool> AccountFlow::checkStoredCustomer(const Credentials& credentials) {
    const bool accepted =
        co_await m_signIn.CheckCustomer(credentials.idCliente, credentials.password);
    if (accepted) {
        m_signedIn = Credentials{credentials.idCliente, {}, credentials.password};
        m_signedOut = false;
    }
    co_return accepted;
}

QCoro::Task<SignIn::Outcome> AccountFlow::check(const Credentials& credentials) {
    try {
        SignIn::Outcome outcome = co_await m_signIn.Check(
            credentials.idCliente, credentials.idAgente, credentials.password);
        co_return outcome;
    } catch (...) {
        // A check stopped or failed proves nothing: nobody is signed in until one succeeds.
        signOut();
        throw;
    }
}

bool AccountFlow::take(const Credentials& credentials, std::optional<Account> account) {
    if (!account) {
        m_signedIn.reset();
        m_signedOut = true;
        signOut();
        return false;
    }
    // The customer whose prices and cart the pages and the grid show.
    m_account = std::move(account);
    m_signedIn = credentials;
    m_signedOut = false;
    return true;
}

void AccountFlow::signOut() noexcept {
    m_account.reset();
    // The key was the customer's: whoever signs in next has theirs looked up.
    m_idCliLib = ArticleQuery::kNoCartOwner;
}

void AccountFlow::credentialsChanged() noexcept {
    m_signedIn.reset();
    m_signedOut = true;
}

QCoro::Task<void> AccountFlow::lookUpCartOwner() {
    const qint64 owner = co_await m_cartOwner.Find(customer());
    m_idCliLib = owner;
}

QCoro::Task<void> AccountFlow::ownCart() {
    // The key the last look-up found is the customer's: only a customer without one needs more.
    if (m_idCliLib != ArticleQuery::kNoCartOwner)
        co_return;
    const qint64 owner = co_await m_cartOwner.ForWriting(customer());
    m_idCliLib = owner;
}

std::optional<QString> AccountFlow::passwordToStore(const Credentials& credentials) {
    // An agent's password is never stored: with an agent signed in the stored one stays.
    if (!credentials.idAgente.isEmpty())
        return std::nullopt;
    return credentials.password;
}

std::optional<AccountFlow::StoredSignIn>
AccountFlow::signInToStore(const Credentials& boxes) const {
    if (m_signedIn) {
        if (boxes.password.isEmpty())
            return StoredSignIn{m_signedIn->idCliente, QString()};
        return StoredSignIn{m_signedIn->idCliente, passwordToStore(*m_signedIn)};
    }
    if (m_signedOut)
        return StoredSignIn{QString(), QString()};
    // Neither a sign-in nor a sign-out: the boxes hold what the start gave them, but for a
    // password the user emptied.
    if (boxes.password.isEmpty())
        return StoredSignIn{boxes.idCliente, QString()};
    return std::nullopt;
}
