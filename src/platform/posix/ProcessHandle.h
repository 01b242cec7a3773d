// A file descriptor that refers to a process (Linux 5.3 and later), which
// becomes readable when the process ends.
//
// Called through syscall(): <sys/pidfd.h> of Debian 12's C library before
// its update 2.36-9+deb12u15 declares pidfd_open without C linkage, so a
// C++ program that calls it fails to link against those headers.
#pragma once

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

namespace backend::posix {

// The descriptor, or -1 when the process is gone or the system has none.
inline int OpenProcessHandle(pid_t Pid)
{
    return static_cast<int>(syscall(SYS_pidfd_open, Pid, 0u));
}

}  // namespace backend::posix
