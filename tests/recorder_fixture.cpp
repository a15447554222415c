// A program whose memory says other than its report: it prints number as 42, then stores 43
// in number before it writes its last line. The recorder reads memory during that write, so
// its recording must hold 43's bytes, which tests/reader_test.py checks.

#include <cstdio>
#include <cstdlib>

#include "report.hpp"

int main() {
    int number = 42;
    int copy_of_number = 0;
    int hotty_target = -7;
    int* tommy = &number;
    int* potty = &copy_of_number;
    int* hotty = &hotty_target;
    *potty = number;

    const auto report = pointer_report::make_report(number, tommy, potty, hotty);

    std::setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
    int lines = 0;
    const bool written = pointer_report::write_report(report, [&lines, tommy](std::string_view line) {
        lines += 1;
        if (lines == 13) {
            *static_cast<volatile int*>(tommy) = 43;
        }
        return std::fwrite(line.data(), 1, line.size(), stdout) == line.size() && std::fflush(stdout) == 0;
    });
    return written ? EXIT_SUCCESS : EXIT_FAILURE;
}
