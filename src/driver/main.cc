// movra: estimates a multi-state Markov model of health transitions from a
// longitudinal survey and writes prevalences, health expectancies, their
// standard errors, an HTML report and gnuplot graphs.
#include <cstdio>

#include "driver/run.h"

int main(int argc, char** argv) { return movra::run_main(argc, argv, stdin); }
