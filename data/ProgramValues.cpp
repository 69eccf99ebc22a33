#include "data/ProgramValues.h"

CentralDatabase* GlobalDB = nullptr;
QString UpdateDir;
QString PendingInstaller;
QStringList BrandList;
quint16 MeseInizioAnnoReg = 0;

qint16 AnnoReg(const QDate& date) {
    const auto m = static_cast<qint16>(date.month() - (static_cast<int>(MeseInizioAnnoReg) - 1));
    return static_cast<qint16>(m < 1 ? date.year() - 1 : date.year());
}
