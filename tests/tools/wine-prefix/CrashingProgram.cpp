// Crashes the way a faulty test program would: a write through a null
// pointer (read from a volatile, so the compiler cannot drop the write).
int main() {
  volatile int* volatile nowhere = nullptr;
  *nowhere = 1;
  return 0;
}
