#include "app/TFMain.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Travilo QUELLAN SHOP"));
    TFMain window;
    window.show();
    return QApplication::exec();
}
