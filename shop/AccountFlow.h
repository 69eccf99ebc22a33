#pragma once

#include "cart/CartOwner.h"
#include "catalogue/Account.h"
#include "catalogue/SignIn.h"

#include <QCoroTask>
#include <QString>

#include <optional>

struct Databases;
class NoticeSink;

// The credentials as the identity boxes hold them.
struct Credentials {
    QString idCliente;
    QString idAgente;
    QString password;
};

// Who is signed in: the depot's check of the credentials, the account a check lets in with the key
// of its customer's cart on the central server, and what the close stores of the sign-in for the
// next start. A sign-out leaves nothing of the account behind, its cart's key included.
class AccountFlow {
public:
    AccountFlow(NoticeSink& notices, Databases& db);

    // The account of the last check that let someone in; none before one and after a sign-out.
    const std::optional<Account>& account() const noexcept { return m_account; }
    // Its customer and its agent, 0 while nobody is signed in.
    qint64 customer() const noexcept;
    qint64 agent() const noexcept;
    // The key of the cart of the customer signed in, ArticleQuery::kNoCartOwner when there is none
    // or it has not been looked up since the sign-in.
    qint64 cartOwner() const noexcept { return m_idCliLib; }

    // The start's check of the stored credentials of a customer: true, and signed in with them,
    // when the depot accepts them. It lets in no account: the search that follows checks again.
    QCoro::Task<bool> checkStoredCustomer(const Credentials& credentials);
    // The depot's verdict on `credentials`. A check that fails or is stopped signs out.
    QCoro::Task<SignIn::Outcome> check(const Credentials& credentials);
    // The account that a check let in with `credentials`: signed in, true. None: whoever was
    // signed in has signed out, and nothing of them is stored for the next start; false.
    bool take(const Credentials& credentials, std::optional<Account> account);
    // Nobody's account any more: the account and the key of its cart go.
    void signOut() noexcept;
    // The password belonged to the ID box it was typed for: whoever signed in with it has signed
    // out, and the close clears what is stored.
    void credentialsChanged() noexcept;

    // The key of the cart of the customer signed in, looked up on the central server's scratch
    // query: the first step of every page load and cart write.
    QCoro::Task<void> lookUpCartOwner();
    // The key of the cart of the customer signed in for a write into it, once their cart owner
    // has been looked up: their owner row, made the first time one is needed. Where the server
    // cannot make it the cart is off for them: after the notice the operation ends with CartOff,
    // and nothing is written.
    QCoro::Task<void> ownCart();

    // The credentials of the last sign-in that succeeded, none before one and after a sign-out.
    const std::optional<Credentials>& signedIn() const noexcept { return m_signedIn; }
    // The password to store for the next start: none for an agent's, whose stored one stays.
    static std::optional<QString> passwordToStore(const Credentials& credentials);
    // What the close writes of the sign-in for the next start, with the identity boxes holding
    // `boxes`: the customer ID and the password (passwordToStore) of the last sign-in that
    // succeeded. A sign-out since (a refused check, an ID box changed) leaves nothing stored: ID
    // and password are emptied. A password box the user emptied empties the stored password. None
    // when what is stored stays as it is: nobody signed in or out, and the password box was not
    // emptied. An ID and a password typed and never checked are never stored.
    struct StoredSignIn {
        QString idCliente;
        // None: the stored password stays.
        std::optional<QString> password;
    };
    std::optional<StoredSignIn> signInToStore(const Credentials& boxes) const;

private:
    SignIn m_signIn;
    CartOwner m_cartOwner;
    std::optional<Credentials> m_signedIn;
    // Someone signed out since the last sign-in that succeeded: the close clears what is stored.
    bool m_signedOut = false;
    std::optional<Account> m_account;
    qint64 m_idCliLib;
};
