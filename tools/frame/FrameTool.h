#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace quellarion::tools {

// Runs one command of the frame tool: prints one result to out and returns 0,
// or prints a message to err and returns non-zero. args excludes the program name.
int runFrameTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The --help text.
std::string frameToolUsage();

}  // namespace quellarion::tools
