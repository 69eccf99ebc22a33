#include "app/TFMain.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QToolButton>

#include <utility>

using namespace Qt::StringLiterals;

void TFMain::buildFavouriteButtons(QHBoxLayout& bar) {
    const std::pair<MainCommand, QString> buttons[] = {
        {MainCommand::Preferito, u"BtnPreferito"_s},
        {MainCommand::Preferiti, u"BtnPreferiti"_s},
        {MainCommand::Abituali, u"BtnAbituali"_s},
    };
    for (const auto& [command, name] : buttons) {
        QToolButton* button = showAction(command, name, PanelRapido);
        // The grid keeps the keyboard and its current row: the star is for that row.
        button->setFocusPolicy(Qt::NoFocus);
        bar.addWidget(button);
    }
}
