// The first X display number that `xvfb-run -a` tries for this test process. xvfb-run picks the first free number
// from its start, and two runs that start together from the same number can both pick it (one server then fails):
// each process starts from a number of its own.
#pragma once

#include <unistd.h>

#include <string>

namespace hv::test {

inline std::string XvfbFirstServerNumber() { return std::to_string(100 + static_cast<int>(::getpid() % 20000) * 3); }

}  // namespace hv::test
