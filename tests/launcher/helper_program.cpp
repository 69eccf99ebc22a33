// The program that the launcher's tests start. Arguments: the milliseconds to sleep and, if
// wanted, a report file followed by any arguments. Before it sleeps it writes the report: its
// process id on the first line, then the arguments after the report's name, one to a line; the
// report appears complete at once. It ends with exit code 3, which a test can tell apart from the
// launcher's result.

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

int main(int argc, char* argv[]) {
    if (argc < 2)
        return 2;
    if (argc > 2) {
        const std::string report = argv[2];
        const std::string partial = report + ".part";
        {
            std::ofstream out(partial);
            out << getpid() << '\n';
            for (int i = 3; i < argc; ++i)
                out << argv[i] << '\n';
        }
        std::rename(partial.c_str(), report.c_str());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(std::stoll(argv[1])));
    return 3;
}
