// Reading a whole file, with the operating system's own description on failure.
#pragma once

#include <string>

#include "support/result.h"

namespace dorvex {

// The bytes of the file at `path`. Failure: the system's description alone, e.g.
// "No such file or directory" (a folder gives "Is a directory").
Result<std::string> read_whole_file(const std::string& path);

}  // namespace dorvex
