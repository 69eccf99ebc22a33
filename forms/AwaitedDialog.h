#pragma once

#include <QCoroTask>

#include <optional>

class QDialog;

// Shows `dialog` modal for the whole program, as exec() did, without a loop of its own: completes
// with the dialog's result once it has closed, at the next turn of the event loop (as after exec(),
// the window it gave the keyboard back to is active again for what the caller shows next); none
// when the dialog has gone meanwhile.
QCoro::Task<std::optional<int>> AwaitDialog(QDialog& dialog);
