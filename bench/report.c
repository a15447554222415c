/* The reference peer for the start-up benchmark: the same 13-line report written in plain C
   with stdio, flushed after each line. */
#include <stdio.h>

int main(void) {
    int number = 42;
    int copy_of_number = 0;
    int hotty_target = -7;
    int* tommy = &number;
    int* potty = &copy_of_number;
    int* hotty = &hotty_target;
    *potty = number;

    printf("The value of number is%d\n", number);
    fflush(stdout);
    printf("The value of &number is%p\n", (void*)&number);
    fflush(stdout);
    printf("%p\n", (void*)(&number + 1));
    fflush(stdout);
    printf("The value of *tommy is %d\n", *tommy);
    fflush(stdout);
    printf("The value of &tommy is %p\n", (void*)&tommy);
    fflush(stdout);
    printf("%pThe value of tommy is %p\n", (void*)(&tommy + 1), (void*)tommy);
    fflush(stdout);
    printf("\n");
    fflush(stdout);
    printf("The value of *potty is %d\n", *potty);
    fflush(stdout);
    printf("The value of potty is %p\n", (void*)potty);
    fflush(stdout);
    printf("\n");
    fflush(stdout);
    printf("The value of *hotty is %d\n", *hotty);
    fflush(stdout);
    printf("The value of hotty is %p\n", (void*)hotty);
    fflush(stdout);
    printf("Hello world!\n");
    fflush(stdout);
    return 0;
}
