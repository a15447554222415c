// pointer-report: prints how an int, its address and pointers to int relate.
// Arguments are ignored and standard input is never read.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "report.hpp"

int main() {
    int number = 42;
    int copy_of_number = 0;  // potty's target: receives number's value below
    int hotty_target = -7;   // hotty's target: only ever read
    int* tommy = nullptr;
    int* potty = &copy_of_number;
    int* hotty = &hotty_target;

    tommy = &number;
    *potty = number;

    const auto report = pointer_report::make_report(number, tommy, potty, hotty);

    // Fully buffered and flushed at each line end: every line leaves in exactly one write,
    // whatever standard output is connected to.
    std::setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
    int write_errno = 0;
    const bool written = pointer_report::write_report(report, [&write_errno](std::string_view line) {
        errno = 0;
        if (std::fwrite(line.data(), 1, line.size(), stdout) == line.size() && std::fflush(stdout) == 0) {
            return true;
        }
        write_errno = errno;
        return false;
    });
    if (written) {
        return EXIT_SUCCESS;
    }

    // One line, in one write.
    pointer_report::Text<256> message;
    message << "pointer-report: write error";
    if (write_errno != 0) {
        message << ": " << std::strerror(write_errno);
    }
    message << "\n";
    std::fwrite(message.view().data(), 1, message.view().size(), stderr);
    return EXIT_FAILURE;
}
