/*
 * Pins down the exact characters that report.hpp produces, from single integers and addresses up
 * to the whole report. The first tests insert values into fresh Text buffers and compare the view
 * with expected text; small capacities then show what happens when the room runs out. The fixture
 * builds a report over its own members, so the expected addresses come from those same objects.
 * Its last test replaces real output with a lambda that refuses one chosen line, which exercises
 * write_report without touching stdout.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "report.hpp"

namespace pointer_report {
namespace {

// Gives the address as an integer, so that expected neighbours can be worked out in bytes:
// address_of(&number) + sizeof(int) is one past number.
std::uintptr_t address_of(const void* pointer) {
    return reinterpret_cast<std::uintptr_t>(pointer);  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
}

// The view points into a temporary Line, so it is copied into a std::string before that Line is
// destroyed at the end of the expression.
std::string address_text(std::uintmax_t address) {
    return std::string((Line{}.append_address(address)).view());
}

std::string pointer_text(const void* pointer) { return std::string((Line{} << pointer).view()); }

struct IntCase {
    int value;
    const char* text;
};

TEST(Integers, SignedDecimalWithoutFill) {
    const IntCase cases[] = {
        {0, "0"}, {1, "1"}, {-1, "-1"}, {42, "42"}, {INT_MAX, "2147483647"}, {INT_MIN, "-2147483648"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ((Line{} << c.value).view(), c.text) << "value " << c.value;
    }
}

struct AddressCase {
    std::uintmax_t address;
    const char* text;
};

TEST(Addresses, LowercaseHexWithoutLeadingZeros) {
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
        EXPECT_EQ(address_text(c.address), c.text) << "address " << c.address;
    }
}

TEST(Pointers, NullIsZeroAndOthersShowTheirAddress) {
    EXPECT_EQ(pointer_text(nullptr), "0");
    const int object = 0;
    EXPECT_EQ(pointer_text(&object), address_text(address_of(&object)));
}

// A 32-bit stack can lie above 2 GiB: its addresses are unsigned, never sign-extended.
TEST(Pointers, AnAddressWithItsTopBitSetIsUnsigned) {
    // With 8-byte pointers the shift is 63, setting only the top bit; the low 0xbf0 shows that the
    // zeros between are kept.
    const std::uintptr_t top_bit_set = (std::uintptr_t{1} << (8 * sizeof(void*) - 1)) | 0xbf0U;
    const void* pointer = reinterpret_cast<const void*>(top_bit_set);  // NOLINT: only printed, never read
    EXPECT_EQ(pointer_text(pointer), sizeof(void*) == 4 ? "0x80000bf0" : "0x8000000000000bf0");
}

TEST(Pointers, LeaveLaterIntegersDecimal) {
    const int object = 0;
    const Line line = Line{} << &object << 255 << -16;
    // The address varies in length, so only the last six characters are compared: hex state left
    // over would give ff for 255.
    EXPECT_EQ(line.view().substr(line.view().size() - 6), "255-16");
}

TEST(Lines, TheLongestLineFitsWithTheWidestAddresses) {
    Line line;
    line.append_address(UINTMAX_MAX) << "The value of tommy is ";
    line.append_address(UINTMAX_MAX) << "\n";
    EXPECT_EQ(line.view(), "0xffffffffffffffffThe value of tommy is 0xffffffffffffffff\n");
}

TEST(Lines, TextThatDoesNotFitIsCutNotWrittenPast) {
    Text<4> text;
    // After abc one place is left: -1234 needs five, so size_ stays 3, and de then yields only its
    // d.
    text << "abc" << -1234 << "de";
    EXPECT_EQ(text.view(), "abcd");
    Text<3> number;
    number << 1234;  // a number is written whole or not at all
    EXPECT_EQ(number.view(), "");
    Text<4> far_too_long;  // the sanitizers see any write past its room
    far_too_long << std::string(4096, 'x');
    EXPECT_EQ(far_too_long.view(), "xxxx");
}

TEST(Lines, ANumberThatExactlyFillsTheRoomIsKept) {
    // INT_MIN takes a sign and ten digits, exactly 11 characters; no room is needed for a
    // terminating zero.
    Text<11> integer;
    integer << INT_MIN;
    EXPECT_EQ(integer.view(), "-2147483648");
    Text<10> address;
    address.append_address(0xffffffffU);
    EXPECT_EQ(address.view(), "0xffffffff");
}

// The variables as main sets them up, with values that tell them apart.
struct ReportFixture : ::testing::Test {
    int number = -2147483647 - 1;
    int copy_of_number = number;
    int hotty_target = 0;
    int* tommy = &number;
    int* potty = &copy_of_number;
    int* hotty = &hotty_target;
    // Members are initialised in declaration order, so report has to stay last: make_report reads
    // the variables and their targets.
    Report report = make_report(number, tommy, potty, hotty);

    [[nodiscard]] std::vector<std::string> lines(std::size_t count) const {
        std::vector<std::string> texts;
        for (std::size_t line = 0; line < count; ++line) {
            texts.emplace_back(report.at(line).view());
        }
        return texts;
    }
};

TEST_F(ReportFixture, HasTheThirteenLinesInOrder) {
    const std::string number_address = pointer_text(&number);
    const std::vector<std::string> expected = {
        "The value of number is-2147483648\n",
        "The value of &number is" + number_address + "\n",
        address_text(address_of(&number) + sizeof(int)) + "\n",
        "The value of *tommy is -2147483648\n",
        "The value of &tommy is " + pointer_text(&tommy) + "\n",
        address_text(address_of(&tommy) + sizeof(int*)) + "The value of tommy is " + number_address + "\n",
        "\n",
        "The value of *potty is -2147483648\n",
        "The value of potty is " + pointer_text(&copy_of_number) + "\n",
        "\n",
        "The value of *hotty is 0\n",
        "The value of hotty is " + pointer_text(&hotty_target) + "\n",
        "Hello world!\n",
    };
    EXPECT_EQ(lines(report_line_count), expected);
}

// Each case refuses one write: the report stops there, even though a later write would succeed.
TEST_F(ReportFixture, NothingFollowsTheFirstFailedWrite) {
    for (std::size_t refused = 0; refused <= report_line_count; ++refused) {
        std::vector<std::string> written;
        std::size_t calls = 0;
        const bool all_written = write_report(report, [&](std::string_view line) {
            // With refused at 3, calls 0 to 2 are kept and the fourth fails; a wrongly made fifth
            // call would be accepted and show up in written. At 13 no call is refused.
            if (calls++ == refused) {
                return false;
            }
            written.emplace_back(line);
            return true;
        });
        EXPECT_EQ(all_written, refused == report_line_count) << "refused write " << refused + 1;
        EXPECT_EQ(written, lines(std::min(refused, report_line_count))) << "refused write " << refused + 1;
    }
}

}  // namespace
}  // namespace pointer_report
