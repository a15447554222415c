#include "report.hpp"

namespace pointer_report {

Report make_report(const int& number, int* const& tommy, const int* potty, const int* hotty) {
    // One past a single object is a valid address to form and print, never to read; showing
    // how far it lies from the object is the point of lines 3 and 6.
    const int* const past_number = &number + 1;  // NOLINT(cppcoreguidelines-pro-bounds-pointer-arithmetic)
    int* const* const past_tommy = &tommy + 1;   // NOLINT(cppcoreguidelines-pro-bounds-pointer-arithmetic)
    return {
        Line{} << "The value of number is" << number << "\n",
        Line{} << "The value of &number is" << &number << "\n",
        Line{} << past_number << "\n",
        Line{} << "The value of *tommy is " << *tommy << "\n",
        Line{} << "The value of &tommy is " << &tommy << "\n",
        Line{} << past_tommy << "The value of tommy is " << tommy << "\n",
        Line{} << "\n",
        Line{} << "The value of *potty is " << *potty << "\n",
        Line{} << "The value of potty is " << potty << "\n",
        Line{} << "\n",
        Line{} << "The value of *hotty is " << *hotty << "\n",
        Line{} << "The value of hotty is " << hotty << "\n",
        Line{} << "Hello world!\n",
    };
}

}  // namespace pointer_report
