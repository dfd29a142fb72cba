/*
 * Passes the command-line arguments to runFrameTool and exits with its result.
 */
#include <iostream>
#include <string>
#include <vector>

#include "FrameTool.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return quellarion::tools::runFrameTool(args, std::cout, std::cerr);
}
