/* The reference peer for the start-up benchmark: the same 13-line report written in plain C
   with stdio, flushed after each line. */
#include <stdarg.h>
#include <stdio.h>

/* Ends the line itself, so formats carry no newline, and passes the arguments on to vprintf as a
   va_list. */
static void write_line(const char* format, ...) {
    va_list values;
    va_start(values, format);
    vprintf(format, values);
    va_end(values);
    putchar('\n');
    /* Without this, stdio would hold the lines back when stdout is a pipe or a file and send many
       in one write. */
    fflush(stdout);
}

int main(void) {
    int number = 42;
    int copy_of_number = 0;
    int hotty_target = -7;
    int* tommy = &number;
    int* potty = &copy_of_number;
    int* hotty = &hotty_target;
    *potty = number;

    write_line("The value of number is%d", number);
    /* Variadic arguments are not converted to the type %p expects, so each pointer is cast to
       void*. */
    write_line("The value of &number is%p", (void*)&number);
    write_line("%p", (void*)(&number + 1));
    write_line("The value of *tommy is %d", *tommy);
    write_line("The value of &tommy is %p", (void*)&tommy);
    write_line("%pThe value of tommy is %p", (void*)(&tommy + 1), (void*)tommy);
    write_line("");
    write_line("The value of *potty is %d", *potty);
    write_line("The value of potty is %p", (void*)potty);
    write_line("");
    write_line("The value of *hotty is %d", *hotty);
    write_line("The value of hotty is %p", (void*)hotty);
    write_line("Hello world!");
    return 0;
}
