#pragma once

#include <string>

namespace torvex::scan
{

// Runs the call orders real hosts make (every row of the table, or only the one named `row`) on
// the module at `modulePath`, printing one PASS or FAIL line per row with its time and a closing
// "N passed, N failed". Returns the process's exit code.
int runCallOrders (const std::string& modulePath, const std::string& row);

} // namespace torvex::scan
