#pragma once

#include <QString>
#include <QStringList>

class NoticeSink;

// Starting another program, e.g. the update installer once the main window has closed.

// What RunProgram returns besides 0, the program ended within the time limit.
inline constexpr quint32 ProgramStillRunning = 258;
inline constexpr quint32 ProgramWaitFailed = 4294967295;
// The start failures that RunProgram reports as "not found": Windows' codes for a missing file
// and for a missing folder, which the launcher gives on every system.
inline constexpr quint32 ErrorFileNotFound = 2;
inline constexpr quint32 ErrorPathNotFound = 3;

// Starts the program of `commandLine`, its path followed by its arguments, and waits up to
// `timeLimit` milliseconds for it to end; 0 does not wait at all. The program is found as Windows
// finds it: a path in double quotes runs to the closing quote; an unquoted path that holds spaces
// is the shortest stretch up to a space or tab that names an existing file, or else the text before
// the first blank. `showMode` is the Windows show command of the program's first window (5 shows
// it normally); other systems leave windows to the window manager and ignore it.
//
// The result is 0 when the program ended within the limit, whatever its exit code;
// ProgramStillRunning when it is still running as the limit runs out, and with a limit of 0 when it
// has not ended at once; ProgramWaitFailed when the wait itself failed. A program that did not
// start gives the system's error code as Windows numbers it (on POSIX the errno is translated, see
// Launcher.cpp). The program is never stopped: it lives on, also after the caller has ended.
//
// With `notices`, a failure is shown in its stock warning box (none: nothing is shown): "Non
// trovato " and the text before the first space of the command line for a missing file or folder;
// "Errore durante l'esecuzione di " and the command line for any other start failure; "Programma
// ... non terminato entro il tempo previsto (... msec)" when a non-zero limit ran out. An exception
// inside never leaves the function: it is shown in the stock error box with the command line and
// its message, and the
// result is whatever had been found until then, 0 if nothing.
//
// The calling thread is blocked for up to the time limit.
quint32 RunProgram(const QString& commandLine, quint16 showMode, quint32 timeLimit,
                   NoticeSink* notices);

// Starts `program` with `arguments`, each of which reaches it whole, whatever it holds (blanks,
// quotes, backslashes, any letter): on POSIX as the program's argument vector, with no shell and
// no quoting in between; on Windows through the command line WindowsCommandLine makes. The time
// limit, the result and the messages are those of the command-line form above; the messages name
// `program` and give the command line as WindowsCommandLine writes it.
quint32 RunProgram(const QString& program, const QStringList& arguments, quint16 showMode,
                   quint32 timeLimit, NoticeSink* notices);

// The command line that hands `program` and `arguments` unchanged to a program that splits its
// command line by the rules of the Microsoft C runtime (CommandLineToArgvW): the program's path
// in double quotes (a Windows file name holds no double quote); an argument that is empty or holds
// a blank or a double quote in double quotes, each double quote inside escaped with a backslash,
// the backslashes just before a double quote doubled, and those at the end doubled before the
// closing quote; any other argument as it stands.
QString WindowsCommandLine(const QString& program, const QStringList& arguments);
