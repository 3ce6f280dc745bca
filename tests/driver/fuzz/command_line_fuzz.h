// One fuzz input run through the readers of the command line and of the number of files in
// flight; aborts on any broken promise.
#pragma once

#include <cstddef>
#include <cstdint>

namespace densitor::test {

// The input split at its NUL bytes gives the arguments after the program's name; the whole
// input is also the resolution text, and the input up to its first NUL the worker count text.
void FuzzCommandLine(const uint8_t* data, std::size_t size);

}  // namespace densitor::test
