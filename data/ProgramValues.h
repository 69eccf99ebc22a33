#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

// Values shared by the whole program.
// The first month of the registration year; 0 behaves like 1. This system starts its years in
// January.
inline constexpr quint16 MeseInizioAnnoReg = 0;

// Registration year of `date` for years that start in month `firstMonth`, the client twin of the
// depot's F_AnnoReg.
qint16 AnnoReg(const QDate& date, quint16 firstMonth = MeseInizioAnnoReg);

// The application's title, shown in its windows' captions.
inline const QString kApplicationTitle = QStringLiteral("Travilo QUELLAN SHOP");

// The program's version, the one number behind all its version texts: version 9, release 01, build
// 01 is 9.0101. The build sets it from the project's version (cmake/ProgramVersion.cmake). The
// window caption shows it with two decimals ("9.01"), log records as FileVersionText() ("9.1.1"),
// and the update check offers only installers named with a greater number
// (Travilo_QuellanShop_9.0102.exe).
extern const double kProgramVersion;

// The version as the installers and `--version` name it, four decimals: "9.0101".
QString ProgramVersionText();

// The version as the window caption shows it, two decimals rounded half up: "9.01".
QString CaptionVersionText(double version = kProgramVersion);

// `version` as version.release.build: 9.0101 is "9.1.1".
QString FileVersionText(double version = kProgramVersion);
