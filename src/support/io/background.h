// Helper threads of long work (a folder's files, a long list's text) run behind the window's
// own threads, which must keep painting while the work takes every core.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

namespace dorvex {

// Lowers the calling thread's priority for as long as it lives; a failure changes nothing.
inline void run_in_background() { (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10); }

}  // namespace dorvex
