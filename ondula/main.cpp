/*
 * Passes the arguments and standard output to run, returning its exit code.
 */
#include <cstdio>

#include "ondula/driver.h"

int main(int argc, char** argv) { return ondula::run(argc, argv, stdout); }
