// Reading through a null pointer: undefined behaviour, which the language gives no meaning.
// The GCC debug build is stopped by the system (status 139); clang++ -O2 prints a number and
// goes on. Nothing promises either.
// Run it by hand; no test runs it.
#include <iostream>

int main() {
    int* pointer = nullptr;  // points at no int at all
    std::cout << "Reading *pointer, where pointer is null..." << std::endl;
    std::cout << *pointer << "\n";
    std::cout << "The program went on.\n";
}
