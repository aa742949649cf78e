#pragma once

namespace qb {

// The program: builds the shell, starts the workbench and runs until the process ends.
int run(int argc, char** argv);

} // namespace qb
