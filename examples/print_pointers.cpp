// Where does every object of main lie? The report prints the addresses of number and tommy,
// and the addresses potty and hotty hold, but never where potty and hotty themselves are.
// This program prints them all, in the order they were declared: sorting them by address is
// left to you.
#include <iostream>

int main() {
    int number = 42;
    int copy_of_number = 0;  // the int potty points at
    int hotty_target = -7;   // the int hotty points at
    int* tommy = nullptr;
    int* potty = &copy_of_number;
    int* hotty = &hotty_target;

    tommy = &number;
    *potty = number;

    // Printing an object's address (&potty) makes the compiler give it a place in memory, even
    // in an optimised build that would otherwise keep it only in a register, which has no address.
    std::cout << "number         (int)  is at " << &number << "\n";
    std::cout << "copy_of_number (int)  is at " << &copy_of_number << "  (potty holds " << potty << ")\n";
    std::cout << "hotty_target   (int)  is at " << &hotty_target << "  (hotty holds " << hotty << ")\n";
    std::cout << "tommy          (int*) is at " << &tommy << "  (tommy holds " << tommy << ")\n";
    std::cout << "potty          (int*) is at " << &potty << "\n";
    std::cout << "hotty          (int*) is at " << &hotty << "\n";
    std::cout << "sizeof(int) is " << sizeof(int) << ", sizeof(int*) is " << sizeof(int*) << "\n";
}
