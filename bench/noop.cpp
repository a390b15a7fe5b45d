// A static program that does nothing: the cost of starting a process, for
// the floor of the smallest rung.
int main() { return 0; }
