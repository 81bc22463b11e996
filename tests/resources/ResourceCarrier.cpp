// A program that does nothing: it only carries a resource library, for the
// resource tests to read.
int main() { return 0; }
