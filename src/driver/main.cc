// movra: estimates a multi-state Markov model of health transitions from a
// longitudinal survey and writes prevalences, health expectancies, their
// standard errors, an HTML report and gnuplot graphs.
#include <cstdio>
#include <new>

#include "driver/run.h"

// An allocation that fails ends the run with status 1, as a failed array
// allocation does (nrerror), never with an uncaught exception.
int main(int argc, char** argv) {
  try {
    return movra::run_main(argc, argv, stdin);
  } catch (const std::bad_alloc&) {
    std::fflush(stdout);
    std::fprintf(stderr, "ERREUR ...\nallocation failure: not enough memory for the run\n");
    return 1;
  }
}
