// pointer-report's 13 lines, written plainly with std::cout: the same words, the same
// variables and the same two statements as the program itself. Change it, rebuild it and
// run it again (README.md, "Change the examples and run them again", says how).
#include <iostream>

int main() {
    int number = 42;
    int copy_of_number = 0;  // the int potty points at
    int hotty_target = -7;   // the int hotty points at
    int* tommy = nullptr;
    int* potty = &copy_of_number;
    int* hotty = &hotty_target;

    tommy = &number;  // tommy now holds number's address
    *potty = number;  // the int potty points at now holds 42 too

    // The text is the report's fixed form, odd spacing and all: no space before the value on
    // the first two lines, and the report's line 6 runs on into the next sentence.
    std::cout << "The value of number is" << number << "\n";
    std::cout << "The value of &number is" << &number << "\n";
    std::cout << &number + 1 << "\n";  // one past number: may be printed, never read through
    std::cout << "The value of *tommy is " << *tommy << "\n";
    std::cout << "The value of &tommy is " << &tommy << "\n";
    std::cout << &tommy + 1 << "The value of tommy is " << tommy << "\n";
    std::cout << "\n";
    std::cout << "The value of *potty is " << *potty << "\n";
    std::cout << "The value of potty is " << potty << "\n";
    std::cout << "\n";
    std::cout << "The value of *hotty is " << *hotty << "\n";
    std::cout << "The value of hotty is " << hotty << "\n";
    std::cout << "Hello world!\n";
}
