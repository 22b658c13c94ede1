/*
 * Starts a program as a child process, waits for it with a time limit and hands back its exit code
 * and output. The output goes through a temporary file and not a pipe, so a child that writes much
 * cannot block on a full pipe while the parent only polls. ScopedFileSizeLimit is held just around
 * the spawn: the child inherits the limit, and the parent has its own back before it waits and
 * reads.
 */
#include "tests/support/run_program.h"

#include "tests/support/test_folder.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

extern char** environ;

namespace mirvo::test {

ScopedFileSizeLimit::ScopedFileSizeLimit(long long Bytes) : active_(Bytes > 0) {
  if (!active_) return;
  getrlimit(RLIMIT_FSIZE, &previous_);
  rlimit lowered = previous_;
  // Only the soft limit is changed; the hard one stays, so the destructor can raise the soft one
  // again without privileges.
  lowered.rlim_cur = static_cast<rlim_t>(Bytes);
  setrlimit(RLIMIT_FSIZE, &lowered);
  // An ignored signal stays ignored across exec, so the child too gets EFBIG and is not killed by
  // the signal.
  previousHandler_ = signal(SIGXFSZ, SIG_IGN);
}

ScopedFileSizeLimit::~ScopedFileSizeLimit() {
  if (!active_) return;
  setrlimit(RLIMIT_FSIZE, &previous_);
  signal(SIGXFSZ, previousHandler_);
}

ProgramRun RunProgram(const std::string& name, const std::vector<std::string>& arguments, int limit_seconds,
                      const std::string& StandardInput, long long FileSizeLimit) {
  ProgramRun run;
  const std::string program = (ProgramDir() / name).string();
  char capture[] = "/tmp/mirvo_program_output_XXXXXX";
  const int capture_fd = mkstemp(capture);
  if (capture_fd < 0) {
    ADD_FAILURE() << "cannot make a capture file for " << program;
    return run;
  }
  close(capture_fd);
  const std::string output_file = capture;
  std::vector<std::string> texts{program};
  texts.insert(texts.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // argv points into the strings of texts, which must not change or move before the spawn.
  for (std::string& t : texts) argv.push_back(t.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, StandardInput.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Must follow the opening of standard output; the shared file offset keeps the two streams from
  // overwriting each other.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = 0;
  int spawned = 0;
  {
    const ScopedFileSizeLimit limit(FileSizeLimit);
    spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  }
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << program << ": " << std::strerror(spawned);
    std::remove(output_file.c_str());
    return run;
  }
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limit_seconds);
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      run.timed_out = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!run.timed_out && WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
  run.output = ReadFile(output_file);
  std::remove(output_file.c_str());
  return run;
}

}  // namespace mirvo::test
