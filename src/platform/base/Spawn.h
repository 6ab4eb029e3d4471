// Starting a program with an argument vector, never through a shell.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace orvo {

// Starts argv[0], found on PATH, with argv as its arguments and this process's environment,
// through posix_spawnp: no shell sees the arguments. The child reads /dev/null and starts with
// no blocked signals and SIGPIPE, SIGINT and SIGTERM at their defaults, whatever the calling
// thread has set. 0 with pid set, or the error (ENOENT when the program is not on PATH,
// E2BIG for arguments too long). The caller reaps the child.
int spawnProgram(const std::vector<std::string>& argv, pid_t& pid);

}  // namespace orvo
