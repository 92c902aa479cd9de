/*
 * Hands the command line to modMain::Run, whose result becomes the process's exit status.
 */
#include "main/modMain.h"

int main(int argc, char** argv) {
    return modMain::Run(argc, argv);
}
