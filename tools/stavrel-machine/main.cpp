/*
 * Hands the command line, less the program name, to MachineTool and returns its status.
 */
#include <iostream>
#include <string>
#include <vector>

#include "MachineTool.h"

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return MachineTool(std::cin, std::cout, std::cerr).Run(arguments);
}
