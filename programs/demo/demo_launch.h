#ifndef QV_DEMO_LAUNCH_H
#define QV_DEMO_LAUNCH_H

// The end signals the launcher (demo_launcher.c) blocked before it started
// this program, let through once the program catches them: one that came
// in between is then taken at once. Run from the program's .preinit_array,
// after the libraries load and before their initialisers (the C library's
// environment not yet set: read from ENVP).

#include <signal.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>

inline constexpr char kDemoLaunchVariable[] = "QUORVANE_LAUNCH_BLOCKED";

inline void demo_release_launch_signals(char **envp) {
  const std::size_t n = std::strlen(kDemoLaunchVariable);
  for (char **e = envp; e && *e; ++e) {
    if (std::strncmp(*e, kDemoLaunchVariable, n) != 0 || (*e)[n] != '=') continue;
    const unsigned long bits = std::strtoul(*e + n + 1, nullptr, 10);
    sigset_t blocked;
    sigemptyset(&blocked);
    for (int s : {SIGHUP, SIGINT, SIGTERM})
      if (bits & (1ul << s)) sigaddset(&blocked, s);
    sigprocmask(SIG_UNBLOCK, &blocked, nullptr);
    return;
  }
}

// First thing in main: the variable is not handed on to the programs this
// one starts.
inline void demo_forget_launch() { unsetenv(kDemoLaunchVariable); }

#endif
