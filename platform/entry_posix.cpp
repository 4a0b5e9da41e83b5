// entry_posix.cpp - where the system starts the program: its arguments are bytes, as the
// tool takes them.
#include "app/main.h"

int main(int argc, char** argv) {
    return tamrik_main(argc, argv);
}
