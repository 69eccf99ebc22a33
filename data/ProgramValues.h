#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

class CentralDatabase;

// Values shared by the whole program.
extern CentralDatabase* GlobalDB; // the central connection, for the error translation
extern QString UpdateDir;         // folder "Update" beside the program, with trailing separator
extern QString PendingInstaller;  // installer to start when the program ends
extern QStringList BrandList;     // distinct brands of the depot, sorted
extern quint16 MeseInizioAnnoReg; // first month of the registration year; 0 behaves like 1

// Registration year of `date`, the client twin of the depot's F_AnnoReg.
qint16 AnnoReg(const QDate& date);

// The application's title, shown in its windows' captions.
inline const QString kApplicationTitle = QStringLiteral("Travilo QUELLAN SHOP");

// The program's version: in the window caption as "9.01", in log records as "9.1.1".
inline constexpr double kProgramVersion = 9.01;
inline const QString kFileVersion = QStringLiteral("9.1.1");
