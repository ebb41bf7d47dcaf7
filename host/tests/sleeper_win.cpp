// A child for the Windows process tests: runs until it is killed, or ends by
// itself after a minute so that a failed test leaks nothing for long.
#include <windows.h>

int main() {
  ::Sleep(60 * 1000);
  return 0;
}
