// The main of every test program: GoogleTest's, with stdin read from
// /dev/null. The command line asks its questions on a terminal when its input
// is one, so a suite started from a terminal would wait on the developer's
// keyboard; with no terminal to read, every question is answered as it is in
// CI.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char **argv) {
  const int fd = open("/dev/null", O_RDONLY);
  if (fd < 0 || dup2(fd, 0) < 0) {
    perror("/dev/null as stdin");
    return 1;
  }
  if (fd != 0) close(fd);
  testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
