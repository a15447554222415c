// A learner's program that prints more lines than the report has, each written on its own:
// the lab must let it finish.
#include <cstdio>

int main() {
    for (int line = 1; line <= 2000; ++line) {
        std::printf("%d\n", line);
        std::fflush(stdout);
    }
    return 0;
}
