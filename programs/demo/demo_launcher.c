/* The command a user runs for a program that links Open CASCADE: loading
 * those libraries takes tens of milliseconds before the program's own code
 * can catch a signal, and an end signal then ended the run in silence. This
 * small program blocks the end signals at once and starts the program
 * beside it (QV_REAL_PROGRAM, same arguments); the signals stay blocked
 * through the exec, the program catches them before its libraries' own
 * initialisers run and lets them through (demo_launch.h), so that one sent
 * at any moment ends the run with its status and its line. */

#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char **argv) {
  (void)argc;
  sigset_t ends, before;
  sigemptyset(&ends);
  sigaddset(&ends, SIGHUP);
  sigaddset(&ends, SIGINT);
  sigaddset(&ends, SIGTERM);
  sigprocmask(SIG_BLOCK, &ends, &before);
  /* Only those blocked here are let through: one the caller blocked stays so. */
  const int signals[3] = {SIGHUP, SIGINT, SIGTERM};
  char mask[32];
  unsigned bits = 0;
  for (int i = 0; i < 3; ++i)
    if (!sigismember(&before, signals[i])) bits |= 1u << signals[i];
  snprintf(mask, sizeof mask, "%u", bits);
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  const char *why = "its own path is unknown";
  if (n > 0) {
    path[n] = '\0';
    char *slash = strrchr(path, '/');
    const size_t room = sizeof path - (size_t)(slash + 1 - path);
    if (slash && strlen(QV_REAL_PROGRAM) < room) {
      strcpy(slash + 1, QV_REAL_PROGRAM);
      setenv("QUORVANE_LAUNCH_BLOCKED", mask, 1);
      execv(path, argv);
      why = strerror(errno);
    }
  }
  sigprocmask(SIG_SETMASK, &before, NULL);
  fprintf(stderr, "%s: cannot start %s beside it: %s\n", QV_PROGRAM_NAME, QV_REAL_PROGRAM, why);
  return 1;
}
