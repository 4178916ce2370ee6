// The yardstick of the start-up figures: the smallest C++ program that
// prints, built as any C++ program is (g++ -O2, the system's libstdc++).
#include <iostream>

int main() {
  std::cout << "hello, world\n";
  return 0;
}
