/*
 * Helpers shared by the benchmark programs: flushed line output, fixed-point formatting, "--name
 * N" option parsing with a usage line, peak memory and load readings, and the aligned results
 * table built from SideBySide figures.
 */
#include "Figures.h"

#include "SideBySide.h"

#include <QFile>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <sys/resource.h>

using namespace Qt::StringLiterals;

void print(const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stdout);
    std::fputc('\n', stdout);
    // Flushing each line keeps the benchmark's output in order with anything else writing to the
    // terminal.
    std::fflush(stdout);
}

QString fixed(double value, int decimals) {
    return QString::number(value, 'f', decimals);
}

void parseIntOptions(const QStringList& arguments, std::initializer_list<IntOption> options,
                     const char* program) {
    // With options --articles and --rounds for "bench", the usage line reads "usage: bench
    // [--articles N] [--rounds N]".
    std::string usage = std::string("usage: ") + program;
    for (const IntOption& option : options)
        usage += " [" + option.name.toStdString() + " N]";
    // Index 0 is the program itself; each recognised name consumes the argument after it.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        const IntOption* found = nullptr;
        for (const IntOption& option : options) {
            if (option.name == argument)
                found = &option;
        }
        bool ok = false;
        if (found && i + 1 < arguments.size())
            *found->value = arguments.at(++i).toInt(&ok);
        // An unknown name, a name without a value, a non-number or a value below the minimum each
        // lead here and throw the usage line. When found is null, ok stays false, so the
        // dereference is never reached.
        if (!ok || *found->value < found->minimum)
            throw std::runtime_error(usage);
    }
}

double peakMemoryMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // ru_maxrss in kilobytes divided by 1024 gives megabytes, e.g. 204800 gives 200.0.
    return static_cast<double>(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

QString loadAverage() {
    QFile file(u"/proc/loadavg"_s);
    if (!file.open(QIODevice::ReadOnly))
        return u"?"_s;
    // The first space-separated field of /proc/loadavg is the one-minute average; "?" is returned
    // when the file cannot be read.
    return QString::fromLatin1(file.readLine()).section(u' ', 0, 0);
}

void printTable(const std::vector<SideBySide>& results) {
    // Negative field widths left-align the case name in 40 columns; positive ones right-align the
    // numbers under their headings.
    print(u"%1 %2 %3 %4 %5 %6 %7 %8"_s.arg(u"case"_s, -40)
              .arg(u"rows"_s, 5)
              .arg(u"program ms"_s, 11)
              .arg(u"bare ms"_s, 9)
              .arg(u"ratio"_s, 6)
              .arg(u"paired"_s, 7)
              .arg(u"prog. cpu"_s, 10)
              .arg(u"bare cpu"_s, 9));
    for (const SideBySide& r : results) {
        print(u"%1 %2 %3 %4 %5 %6 %7 %8"_s.arg(r.name, -40)
                  .arg(r.rows, 5)
                  .arg(fixed(r.programMedian()), 11)
                  .arg(fixed(r.bareMedian()), 9)
                  .arg(fixed(r.ratio(), 2), 6)
                  .arg(fixed(r.pairedRatio(), 2), 7)
                  .arg(fixed(r.programCpuMedian()), 10)
                  .arg(fixed(r.bareCpuMedian()), 9));
    }
    print(u"(ratio: program median / bare median; paired: median of the ratios of each round; "
          u"cpu: milliseconds of this process's processor time, medians)"_s);
}
