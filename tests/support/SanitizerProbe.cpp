// Reads a block it has freed and then ends as if nothing happened: the kind
// of report a program gives that nobody sees in its exit status (the shell
// test that runs it ignores that status), which the test runner must catch.
#include <cstdio>

int main() {
  int* volatile block = new int(7);
  delete block;
  const int seen = *block;
  std::printf("%d\n", seen);
  return 0;
}
