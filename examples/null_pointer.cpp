// Reading through a null pointer: undefined behaviour, which the language gives no meaning.
// On Linux it stops the program in practice, but nothing promises even that.
// Run it by hand; no test runs it.
#include <iostream>

int main() {
    int* pointer = nullptr;  // points at no int at all
    std::cout << "Reading *pointer, where pointer is null..." << std::endl;
    std::cout << *pointer << "\n";
    std::cout << "The program went on.\n";
}
