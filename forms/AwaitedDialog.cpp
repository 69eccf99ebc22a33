#include "forms/AwaitedDialog.h"

#include <QCoroSignal>
#include <QCoroTimer>
#include <QDialog>
#include <QPointer>

#include <chrono>

QCoro::Task<std::optional<int>> AwaitDialog(QDialog& shown) {
    const QPointer<QDialog> dialog = &shown;
    // Not open(), which makes a dialog modal to its parent window alone.
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setResult(0);
    dialog->show();
    const int result = co_await qCoro(dialog.data(), &QDialog::finished);
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!dialog)
        co_return std::nullopt;
    co_return result;
}
