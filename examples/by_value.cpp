// Why does &number print a different address inside a function? Because a parameter taken
// by value is a new int, a copy with an address of its own: in the function's own frame of the
// stack, or in main's where an optimised build copies the function's code into main (inlining);
// a parameter taken by reference is another name for the caller's int itself.
#include <iostream>

void by_value(int number) {
    // This number is a new int, a copy with an address of its own.
    std::cout << "in by_value:     &number is " << &number << "\n";
}

void by_reference(int& number) {
    // This number is main's number itself.
    std::cout << "in by_reference: &number is " << &number << "\n";
}

int main() {
    int number = 42;
    std::cout << "in main:         &number is " << &number << "\n";
    by_value(number);
    by_value(number);  // called again after the first call has returned
    by_reference(number);
}
