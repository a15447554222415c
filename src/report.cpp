#include "report.hpp"

#include <charconv>
#include <limits>

namespace pointer_report {

std::string format_int(int value) {
    std::array<char, std::numeric_limits<int>::digits10 + 2> digits{};  // sign and every digit
    const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    return {digits.data(), result.ptr};
}

std::string format_address(std::uintmax_t address) {
    if (address == 0) {
        return "0";
    }
    std::array<char, 2 + (std::numeric_limits<std::uintmax_t>::digits / 4)> text{'0', 'x'};
    const auto result = std::to_chars(text.data() + 2, text.data() + text.size(), address, 16);
    return {text.data(), result.ptr};
}

std::string format_pointer(const void* pointer) {
    // The printed number is the address as the platform represents it; nothing converts it back.
    return format_address(
        reinterpret_cast<std::uintptr_t>(pointer));  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
}

Report make_report(const int& number, int* const& tommy, const int* potty, const int* hotty) {
    // One past a single object is a valid address to form and print, never to read; showing
    // how far it lies from the object is the point of lines 3 and 6.
    const int* const past_number = &number + 1;  // NOLINT(cppcoreguidelines-pro-bounds-pointer-arithmetic)
    int* const* const past_tommy = &tommy + 1;   // NOLINT(cppcoreguidelines-pro-bounds-pointer-arithmetic)
    return {
        "The value of number is" + format_int(number) + '\n',
        "The value of &number is" + format_pointer(&number) + '\n',
        format_pointer(past_number) + '\n',
        "The value of *tommy is " + format_int(*tommy) + '\n',
        "The value of &tommy is " + format_pointer(&tommy) + '\n',
        format_pointer(past_tommy) + "The value of tommy is " + format_pointer(tommy) + '\n',
        "\n",
        "The value of *potty is " + format_int(*potty) + '\n',
        "The value of potty is " + format_pointer(potty) + '\n',
        "\n",
        "The value of *hotty is " + format_int(*hotty) + '\n',
        "The value of hotty is " + format_pointer(hotty) + '\n',
        "Hello world!\n",
    };
}

}  // namespace pointer_report
