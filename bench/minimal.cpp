// minimal.cpp - a C++ program that does nothing, linked as tamrik is: the benchmark's
// reference for the memory any C++ process takes.
int main() {}
