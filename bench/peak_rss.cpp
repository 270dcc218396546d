// include-doctest - the peak resident size of one command
//
// usage: peak_rss COMMAND [ARGS...]
//
// Runs COMMAND with its standard output sent to /dev/null and prints its
// peak resident size in KiB. Linux counts the memory a process had before
// it called exec in that peak, so a command started straight from a large
// parent (the Python driver) would report the parent's size: started from
// this small program instead, the floor is this program's size, which a
// run on an empty file measures and cancels.

#include <fcntl.h>         // O_WRONLY
#include <spawn.h>         // posix_spawnp
#include <sys/resource.h>  // rusage
#include <sys/wait.h>      // wait4

#include <cerrno>
#include <cstdio>
#include <cstring>  // std::strerror

extern char** environ;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: peak_rss COMMAND [ARGS...]\n");
    return 2;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[1], &actions, nullptr, argv + 1, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    std::fprintf(stderr, "peak_rss: cannot run %s: %s\n", argv[1],
                 std::strerror(spawned));
    return 1;
  }
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      std::fprintf(stderr, "peak_rss: wait4: %s\n", std::strerror(errno));
      return 1;
    }
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "peak_rss: %s failed (status %d)\n", argv[1], status);
    return 1;
  }
  std::printf("%ld\n", usage.ru_maxrss);  // KiB on Linux
  return 0;
}
