// The report's text: the printed forms of integers and pointers, and the 13 lines.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace pointer_report {

// Signed decimal: "-" for a negative value, no sign, grouping or padding otherwise.
std::string format_int(int value);

// "0x" and lowercase hex digits without leading zeros; zero alone is "0".
// Takes the widest unsigned type so that every platform's addresses fit.
std::string format_address(std::uintmax_t address);

// A pointer in the form of format_address; a null pointer is "0".
std::string format_pointer(const void* pointer);

constexpr std::size_t report_line_count = 13;

// Every line already ends in its '\n', so that a line can go out in one write.
using Report = std::array<std::string, report_line_count>;

// Taken by reference so that &number and &tommy are the caller's own variables.
Report make_report(const int& number, int* const& tommy, const int* potty, const int* hotty);

// Hands the lines to write_line in order, stopping at the first one it refuses (returns
// false for), so that nothing follows a failed write. Returns whether every line went out.
template <typename WriteLine>
bool write_report(const Report& report, WriteLine&& write_line) {
    return std::all_of(report.begin(), report.end(),
                       [&write_line](const std::string& line) { return write_line(std::string_view(line)); });
}

}  // namespace pointer_report
