#pragma once

#include <QString>

#include <functional>
#include <vector>

// Times two ways of doing the same work in turns, so that both see the same server, caches and
// machine load: one untimed round of each first, then `repetitions` timed rounds whose order
// alternates (program first, then the bare fetch first, and so on).
struct SideBySide {
    QString name;
    qsizetype rows = 0; // rows of the page, as the program saw them
    std::vector<double> programMs;
    std::vector<double> bareMs;
    // Processor time of this process in each round: what the client side itself costs.
    std::vector<double> programCpuMs;
    std::vector<double> bareCpuMs;

    double programMedian() const { return median(programMs); }
    double bareMedian() const { return median(bareMs); }
    double programCpuMedian() const { return median(programCpuMs); }
    double bareCpuMedian() const { return median(bareCpuMs); }
    double ratio() const { return programMedian() / bareMedian(); }
    // The median of the ratios of the two times of each round: steadier than the ratio of the
    // medians when the machine's load changes during the run.
    double pairedRatio() const;

    static double median(std::vector<double> values);
};

// What a side's round returns: the rows it read, and the part of its time that does not count
// (the credential check before the search dialog, when only what follows the dialog is timed).
struct Round {
    Round(qsizetype rowsRead = 0, double leftOutMs = 0.0) : rows(rowsRead), untimedMs(leftOutMs) {}
    qsizetype rows;
    double untimedMs;
};

// `program` returns the rows of the page it loaded, `bare` the rows of the same page statement.
// `setup`, when given, runs untimed before every round of either side: it puts back what a
// round changes (a cart that an order emptied, the page a page button left). Throws
// std::runtime_error when the two disagree.
SideBySide compareSideBySide(const QString& name, int repetitions,
                             const std::function<Round()>& program,
                             const std::function<Round()>& bare,
                             const std::function<void()>& setup = {});

// Milliseconds taken by `work`.
double timeMs(const std::function<void()>& work);

// Milliseconds of the clock and of this process's processor time taken by `work`.
struct Taken {
    double wallMs = 0.0;
    double cpuMs = 0.0;
};
Taken measure(const std::function<void()>& work);
