#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "report.hpp"

namespace pointer_report {
namespace {

std::uintptr_t address_of(const void* pointer) {
    return reinterpret_cast<std::uintptr_t>(pointer);  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
}

struct IntCase {
    int value;
    const char* text;
};

TEST(FormatInt, SignedDecimalWithoutFill) {
    const IntCase cases[] = {
        {0, "0"}, {1, "1"}, {-1, "-1"}, {42, "42"}, {INT_MAX, "2147483647"}, {INT_MIN, "-2147483648"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_int(c.value), c.text) << "value " << c.value;
    }
}

struct AddressCase {
    std::uintmax_t address;
    const char* text;
};

TEST(FormatAddress, LowercaseHexWithoutLeadingZeros) {
    const AddressCase cases[] = {
        {0, "0"},
        {1, "0x1"},
        {0x10, "0x10"},
        {0xABCDEF, "0xabcdef"},
        {0x7FFFFFFF, "0x7fffffff"},
        {0xFFFFFFFF, "0xffffffff"},
        {0x100000000, "0x100000000"},
        {0x7ffd5e3c9a1cULL, "0x7ffd5e3c9a1c"},
        {0xFFFFFFFFFFFFFFFFULL, "0xffffffffffffffff"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_address(c.address), c.text) << "address " << c.address;
    }
}

TEST(FormatPointer, NullIsZeroAndOthersShowTheirAddress) {
    EXPECT_EQ(format_pointer(nullptr), "0");
    const int object = 0;
    EXPECT_EQ(format_pointer(&object), format_address(address_of(&object)));
}

TEST(FormatPointer, LeavesLaterIntegersDecimal) {
    const int object = 0;
    const std::string text = format_pointer(&object) + format_int(255) + format_int(-16);
    EXPECT_EQ(text.substr(text.size() - 6), "255-16");
}

// The variables as main sets them up, with values that tell them apart.
struct ReportFixture : ::testing::Test {
    int number = -2147483647 - 1;
    int copy_of_number = number;
    int hotty_target = 0;
    int* tommy = &number;
    int* potty = &copy_of_number;
    int* hotty = &hotty_target;
    Report report = make_report(number, tommy, potty, hotty);
};

TEST_F(ReportFixture, HasTheThirteenLinesInOrder) {
    const std::string number_address = format_pointer(&number);
    const Report expected = {
        "The value of number is-2147483648\n",
        "The value of &number is" + number_address + "\n",
        format_address(address_of(&number) + sizeof(int)) + "\n",
        "The value of *tommy is -2147483648\n",
        "The value of &tommy is " + format_pointer(&tommy) + "\n",
        format_address(address_of(&tommy) + sizeof(int*)) + "The value of tommy is " + number_address + "\n",
        "\n",
        "The value of *potty is -2147483648\n",
        "The value of potty is " + format_pointer(&copy_of_number) + "\n",
        "\n",
        "The value of *hotty is 0\n",
        "The value of hotty is " + format_pointer(&hotty_target) + "\n",
        "Hello world!\n",
    };
    for (std::size_t line = 0; line < report_line_count; ++line) {
        EXPECT_EQ(report[line], expected[line]) << "line " << line + 1;
    }
}

TEST_F(ReportFixture, NothingFollowsTheFirstFailedWrite) {
    for (std::size_t failing = 0; failing <= report_line_count; ++failing) {
        std::vector<std::string> written;
        const bool all_written = write_report(report, [&](std::string_view line) {
            if (written.size() == failing) {
                return false;
            }
            written.emplace_back(line);
            return true;
        });
        EXPECT_EQ(all_written, failing == report_line_count) << "failing write " << failing + 1;
        const std::vector<std::string> before_failure(
            report.begin(),
            report.begin() + static_cast<std::ptrdiff_t>(std::min(failing, report_line_count)));
        EXPECT_EQ(written, before_failure) << "failing write " << failing + 1;
    }
}

}  // namespace
}  // namespace pointer_report
