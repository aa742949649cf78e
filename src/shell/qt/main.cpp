/*
 * Hands the arguments to qb::run and returns its result as exit code.
 */
#include "run.h"

int main(int argc, char** argv) {
    return qb::run(argc, argv);
}
