// The pointer unit's usual programs, one click each, with what to look for in the steps. Each
// is a whole program: it takes the editor's place (Ctrl+Z brings the learner's text back).
export const GALLERY = [
  {
    name: 'Swap through pointers',
    look: 'Step into swap: a and b hold the addresses of main\'s x and y, and each store through them changes main\'s variables.',
    source: `#include <iostream>

void swap(int* a, int* b) {
    int temp = *a;
    *a = *b;
    *b = temp;
}

int main() {
    int x = 5;
    int y = 9;
    swap(&x, &y);
    std::cout << "x is " << x << ", y is " << y << "\\n";
}
`,
  },
  {
    name: 'A pointer walking an array',
    look: 'p starts at scores[0] and moves one int (4 bytes) at each p++; after the loop it points one past the end of scores.',
    source: `#include <iostream>

int main() {
    int scores[3] = {70, 85, 92};
    int* p = scores;
    int sum = 0;
    for (int i = 0; i < 3; i++) {
        sum += *p;
        p++;
    }
    std::cout << "sum is " << sum << "\\n";
}
`,
  },
  {
    name: 'The same walk with <=',
    look: 'The loop runs once too often: scores[3] is past the end, and the lab names the mistake at its line.',
    source: `#include <iostream>

int main() {
    int scores[3] = {70, 85, 92};
    int sum = 0;
    for (int i = 0; i <= 3; i++) {
        sum += scores[i];
    }
    std::cout << "sum is " << sum << "\\n";
}
`,
  },
  {
    name: 'Returning a pointer to a local',
    look: 'When make_number returns, its frame is gone, but p still holds the address of its local: reading *p is a mistake.',
    source: `#include <iostream>

int* make_number() {
    int local = 42;
    return &local;
}

int main() {
    int* p = make_number();
    int copy = *p;
    std::cout << "copy is " << copy << "\\n";
}
`,
  },
  {
    name: 'A dynamic array with new[] and delete[]',
    look: 'new[] gives a block on the heap for 4 ints; the loop fills it through the pointer; delete[] gives it back.',
    source: `#include <iostream>

int main() {
    int count = 4;
    int* squares = new int[count];
    for (int i = 0; i < count; i++) {
        squares[i] = i * i;
    }
    std::cout << "squares[3] is " << squares[3] << "\\n";
    delete[] squares;
}
`,
  },
  {
    name: 'A linked list of three nodes',
    look: 'Each new Node is a block of the heap; each next holds the address of the following block, and the last holds nullptr.',
    source: `#include <iostream>

struct Node {
    int value;
    Node* next;
};

int main() {
    Node* third = new Node{3, nullptr};
    Node* second = new Node{2, third};
    Node* first = new Node{1, second};
    for (Node* at = first; at != nullptr; at = at->next) {
        std::cout << at->value << "\\n";
    }
    while (first != nullptr) {
        Node* next = first->next;
        delete first;
        first = next;
    }
}
`,
  },
  {
    name: 'A struct with a pointer field',
    look: 'owner.best points into the array of scores beside it: the table names the element it points to.',
    source: `#include <iostream>

struct Player {
    int scores[3];
    int* best;
};

int main() {
    Player owner = {{12, 40, 33}, nullptr};
    owner.best = &owner.scores[0];
    for (int i = 1; i < 3; i++) {
        if (owner.scores[i] > *owner.best) {
            owner.best = &owner.scores[i];
        }
    }
    std::cout << "best is " << *owner.best << "\\n";
}
`,
  },
  {
    name: 'A C string walked by char*',
    look: "The characters lie one byte each, and the string ends with the byte 0 (written '\\0'), where the walk stops.",
    source: `#include <iostream>

int main() {
    char word[] = "ptr";
    int length = 0;
    for (char* c = word; *c != '\\0'; c++) {
        length++;
    }
    std::cout << "length is " << length << "\\n";
}
`,
  },
  {
    name: 'A pointer to a pointer',
    look: 'pp holds the address of p, and p the address of number: **pp = 7 goes through both to change number.',
    source: `#include <iostream>

int main() {
    int number = 42;
    int* p = &number;
    int** pp = &p;
    **pp = 7;
    std::cout << "number is " << number << "\\n";
}
`,
  },
  {
    name: 'A forgotten delete',
    look: 'The block new gave is never given back: at the end the lab lists it as a leak, with the line that asked for it.',
    source: `#include <iostream>

int main() {
    int* hotty = new int;
    *hotty = 99;
    std::cout << "*hotty is " << *hotty << "\\n";
}
`,
  },
];
