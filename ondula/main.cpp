#include <cstdio>

#include "ondula/ondula.h"

int main(int argc, char** argv) { return ondula::run(argc, argv, stdout); }
