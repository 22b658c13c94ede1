/*
 * Makes file permission bits count for a process whose capabilities would bypass them, as root's
 * do. ModesHold lowers the calling thread's effective set for its lifetime, the folder probes
 * report access by trying it, and DropModeOverridesForPrograms limits what programs executed later
 * can gain.
 */
#include "tests/support/file_modes.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>

namespace mirvo::test {

namespace {

// Both capability numbers are below 32, so their bits lie in data[0]; data[1] goes back as it was
// read.
constexpr unsigned kOverrides = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);

bool Capabilities(__user_cap_data_struct (&Data)[2], bool Set) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  return ::syscall(Set ? SYS_capset : SYS_capget, &header, Data) == 0;
}

}  // namespace

ModesHold::ModesHold() {
  __user_cap_data_struct data[2] = {};
  if (!Capabilities(data, false) || (data[0].effective & kOverrides) == 0) return;
  data[0].effective &= ~kOverrides;
  lowered_ = Capabilities(data, true);
}

ModesHold::~ModesHold() {
  if (!lowered_) return;
  __user_cap_data_struct data[2] = {};
  if (!Capabilities(data, false)) return;
  // Lowering left the permitted set alone, so the bits can be raised again; capset refuses
  // effective bits outside it.
  data[0].effective |= kOverrides & data[0].permitted;
  Capabilities(data, true);
}

bool FolderUnreadable(const std::filesystem::path& Folder) {
  const int fd = ::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) ::close(fd);
  return fd < 0;
}

bool FolderReadOnly(const std::filesystem::path& Folder) {
  const std::string probe = (Folder / ".mode probe").string();
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return true;
  ::close(fd);
  ::unlink(probe.c_str());
  return false;
}

bool DropModeOverridesForPrograms() {
  for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
    if (::prctl(PR_CAPBSET_READ, capability, 0, 0, 0) == 0) continue;  // not there to drop
    if (::prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0) return false;
  }
  // On exec, inheritable capabilities can reach the permitted set without passing the bounding
  // set, so they are cleared too.
  __user_cap_data_struct data[2] = {};
  if (Capabilities(data, false) && (data[0].inheritable & kOverrides) != 0) {
    data[0].inheritable &= ~kOverrides;
    if (!Capabilities(data, true)) return false;
  }
  return true;
}

}  // namespace mirvo::test
