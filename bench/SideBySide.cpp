/*
 * Timing helpers for two-sided comparisons: compareSideBySide checks that both sides read the same
 * rows, then times alternating rounds through measure, which pairs timeMs's clock time with the
 * process's processor time; the medians and ratios then summarize the collected vectors.
 */
#include "SideBySide.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <stdexcept>

double SideBySide::median(std::vector<double> values) {
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    // Four values give middle 2 and the mean of values[1] and values[2]; three give values[1].
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

double SideBySide::pairedRatio() const {
    std::vector<double> ratios;
    // Pairs rounds by index, up to the shorter vector.
    for (std::size_t i = 0; i < programMs.size() && i < bareMs.size(); ++i)
        ratios.push_back(programMs[i] / bareMs[i]);
    return median(ratios);
}

double timeMs(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    const std::chrono::duration<double, std::milli> taken =
        std::chrono::steady_clock::now() - start;
    return taken.count();
}

namespace {

double processCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    // Counts every thread of this process; 2 s and 500000000 ns give 2500 ms.
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1.0e6;
}

} // namespace

Taken measure(const std::function<void()>& work) {
    const double cpuStart = processCpuMs();
    Taken taken;
    taken.wallMs = timeMs(work);
    taken.cpuMs = processCpuMs() - cpuStart;
    return taken;
}

SideBySide compareSideBySide(const QString& name, int repetitions,
                             const std::function<Round()>& program,
                             const std::function<Round()>& bare,
                             const std::function<void()>& setup) {
    auto prepare = [&setup] {
        if (setup)
            setup();
    };
    SideBySide result;
    result.name = name;
    // Setup runs before each untimed round too, so both sides start from the same state.
    prepare();
    result.rows = program().rows;
    prepare();
    const qsizetype bareRows = bare().rows;
    // A mismatch throws before any timed round runs.
    if (result.rows != bareRows) {
        throw std::runtime_error(name.toStdString() + ": the program read " +
                                 std::to_string(result.rows) + " rows, the bare side " +
                                 std::to_string(bareRows));
    }
    auto timeSide = [&](const std::function<Round()>& side, std::vector<double>& ms,
                        std::vector<double>& cpuMs) {
        prepare();
        Round round;
        const Taken taken = measure([&] { round = side(); });
        // Only clock time loses the untimed part; processor time is kept whole.
        ms.push_back(taken.wallMs - round.untimedMs);
        cpuMs.push_back(taken.cpuMs);
    };
    for (int round = 0; round < repetitions; ++round) {
        // With three repetitions the order is program then bare, bare then program, program then
        // bare.
        if (round % 2 == 0) {
            timeSide(program, result.programMs, result.programCpuMs);
            timeSide(bare, result.bareMs, result.bareCpuMs);
        } else {
            timeSide(bare, result.bareMs, result.bareCpuMs);
            timeSide(program, result.programMs, result.programCpuMs);
        }
    }
    return result;
}
