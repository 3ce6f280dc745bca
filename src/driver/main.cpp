// Entry point of the densitor program.
//
// On Windows the arguments are taken from the wide (UTF-16) command line, which holds every name
// the file system allows, and handed on as UTF-8, the program's own text form; the run-time splits
// the command line into arguments by the same rules as for the narrow one. Elsewhere the
// arguments are the bytes the system gives.

#include <string>
#include <vector>

#include "driver/driver.h"

#ifdef _WIN32
#include "platform/utf16.h"

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> texts;
  texts.reserve(static_cast<std::size_t>(argc));
  for (int i = 0; i < argc; ++i) texts.push_back(densitor::platform::Utf16ToUtf8(argv[i]));
  std::vector<char*> arguments;
  for (std::string& text : texts) arguments.push_back(text.data());
  arguments.push_back(nullptr);
  return densitor::RunDensitor(argc, arguments.data());
}
#else
int main(int argc, char** argv) { return densitor::RunDensitor(argc, argv); }
#endif
