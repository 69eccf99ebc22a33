#pragma once

#include <QString>
#include <QStringList>

#include <initializer_list>
#include <vector>

struct SideBySide;

// What the benchmark programs share: printing, numbers, their options and the machine's state.

// One line on the standard output, at once.
void print(const QString& text);
QString fixed(double value, int decimals = 1);

// Options "--name N" with whole numbers of at least their minimum; anything else throws
// std::runtime_error with the usage line of `program`.
struct IntOption {
    QString name; // "--articles"
    int* value;
    int minimum = 1;
};
void parseIntOptions(const QStringList& arguments, std::initializer_list<IntOption> options,
                     const char* program);

// The peak resident memory of this process, in megabytes.
double peakMemoryMb();
// The machine's load over the last minute: other work running beside the benchmark shows here.
QString loadAverage();

// The table of program and bare figures, with the line that explains the ratios.
void printTable(const std::vector<SideBySide>& results);
