/*
 * Hands the arguments to run_program, whose result is the exit status.
 */
#include "driver/program.h"

int main(int argc, char** argv) { return tessary::cli::run_program(argc, argv); }
