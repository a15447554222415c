// The report's text: the printed forms of integers and pointers, and the 13 lines.
#pragma once

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pointer_report {

// Text kept in place, built by insertions as a stream would be: writing the report takes no
// heap memory and nothing in it can throw. What does not fit is cut off, never written past.
template <std::size_t Capacity>
class Text {
  public:
    Text& operator<<(std::string_view text) {
        const std::size_t length = std::min(text.size(), chars_.size() - size_);
        std::copy_n(text.data(), length, chars_.begin() + static_cast<std::ptrdiff_t>(size_));
        size_ += length;
        return *this;
    }

    // Without this, a string literal would be taken for a pointer and printed as an address.
    Text& operator<<(const char* text) { return *this << std::string_view(text); }

    // Signed decimal: "-" for a negative value, no sign, grouping or padding otherwise.
    Text& operator<<(int value) { return append_number(value, 10); }

    // "0x" and lowercase hex digits without leading zeros; zero alone is "0".
    // Takes the widest unsigned type so that every platform's addresses fit.
    Text& append_address(std::uintmax_t address) {
        return address == 0 ? *this << "0" : (*this << "0x").append_number(address, 16);
    }

    // A pointer in the form of append_address; a null pointer is "0". The printed number is
    // the address as the platform represents it; nothing converts it back.
    Text& operator<<(const void* pointer) {
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast)
        return append_address(reinterpret_cast<std::uintptr_t>(pointer));
    }

    // A char would be taken for its code: line ends are written as "\n".
    Text& operator<<(char) = delete;

    [[nodiscard]] std::string_view view() const { return {chars_.data(), size_}; }

  private:
    template <typename Number>
    Text& append_number(Number value, int base) {
        const auto result = std::to_chars(chars_.data() + size_, chars_.data() + chars_.size(), value, base);
        if (result.ec == std::errc{}) {
            size_ = static_cast<std::size_t>(result.ptr - chars_.data());
        }
        return *this;
    }

    std::array<char, Capacity> chars_{};
    std::size_t size_ = 0;
};

// The longest line, the sixth, holds two addresses, "The value of tommy is " and the line end:
// 59 characters where addresses are 64 bits wide.
using Line = Text<64>;

constexpr std::size_t report_line_count = 13;

// Every line already ends in its "\n", so that a line can go out in one write.
using Report = std::array<Line, report_line_count>;

// Taken by reference so that &number and &tommy are the caller's own variables.
Report make_report(const int& number, int* const& tommy, const int* potty, const int* hotty);

// Hands the lines to write_line in order, stopping at the first one it refuses (returns
// false for), so that nothing follows a failed write. Returns whether every line went out.
template <typename WriteLine>
bool write_report(const Report& report, WriteLine&& write_line) {
    return std::all_of(report.begin(), report.end(),
                       [&write_line](const Line& line) { return write_line(line.view()); });
}

}  // namespace pointer_report
