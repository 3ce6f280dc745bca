// Entry point of the densitor program.

#include "driver/driver.h"

int main(int argc, char** argv) { return densitor::RunDensitor(argc, argv); }
