#pragma once

#include <string>

namespace torvex::scan
{

// Times the module's process calls as a host's audio thread meets them, with the module at
// `againstPath` (when given) loaded beside it and timed in alternating rounds, so that both figures
// come from one run on one machine state. Prints each module's figures and their ratio; returns
// the process's exit code.
int runProcessCost (const std::string& modulePath, const std::string& againstPath);

} // namespace torvex::scan
