#include "SideBySide.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <stdexcept>

double SideBySide::median(std::vector<double> values) {
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

double SideBySide::pairedRatio() const {
    std::vector<double> ratios;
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
                             const std::function<qsizetype()>& program,
                             const std::function<qsizetype()>& bare) {
    SideBySide result;
    result.name = name;
    result.rows = program();
    const qsizetype bareRows = bare();
    if (result.rows != bareRows) {
        throw std::runtime_error(name.toStdString() + ": the program read " +
                                 std::to_string(result.rows) + " rows, the bare fetch " +
                                 std::to_string(bareRows));
    }
    auto timeProgram = [&] {
        const Taken taken = measure([&] { program(); });
        result.programMs.push_back(taken.wallMs);
        result.programCpuMs.push_back(taken.cpuMs);
    };
    auto timeBare = [&] {
        const Taken taken = measure([&] { bare(); });
        result.bareMs.push_back(taken.wallMs);
        result.bareCpuMs.push_back(taken.cpuMs);
    };
    for (int round = 0; round < repetitions; ++round) {
        if (round % 2 == 0) {
            timeProgram();
            timeBare();
        } else {
            timeBare();
            timeProgram();
        }
    }
    return result;
}
