#include "driver/batch.h"

int main(int argc, char** argv) { return tessary::run_program(argc, argv); }
