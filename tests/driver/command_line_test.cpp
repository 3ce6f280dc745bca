// The command line as a user meets it, through the program itself: switches written with '-',
// mistyped switches that must stop the run before any file is touched, a folder whose name holds
// a dot, a photo named .jpeg, folders that are missing or cannot be read, and the key wait, which
// only a terminal gets. On Windows the same runs go through RunDensitor in this process (the
// program's own entry), standard output captured.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "platform/paths.h"
#include "support/test_support.h"

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <thread>

extern char** environ;
#endif

namespace densitor {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

const char kSwitchLines[] =
    "          [Parameter (optional)]\n"
    "          /S   Pfad mit allen Unterverzeichnissen.\n"
    "          /P   nur pruefen, nichts aendern.\n"
    "          /A   auch jpeg-, tif- und png-Dateien.\n"
    "          /X   ohne abschliessende Eingabeaufforderung.\n"
    "          (auch -S, -P, -A, -X; gross oder klein geschrieben)\n\n";

std::string Summary(int checked, int corrected, int failed, bool checkOnly = false) {
  return "\n\nKontrollierte Bilddateien : " + std::to_string(checked) + "\n\n   ... " +
         std::to_string(corrected) +
         (checkOnly ? " Bilddateien waeren zu aendern auf 300 dpi\n"
                    : " Bilddateien geaendert auf 300 dpi\n") +
         "   ... " + std::to_string(failed) + " Bilddateien konnten nicht geaendert werden\n";
}

std::string Join(const std::string& folder, const std::string& name) {
  return folder + platform::kPathSeparator + name;
}

// A file's bytes and last write, to show that a run left it alone.
struct Snapshot {
  std::vector<uint8_t> bytes;
  fs::file_time_type written;
  bool operator==(const Snapshot&) const = default;
};

Snapshot SnapshotOf(const std::string& path) {
  return Snapshot{test::ReadBytes(path), fs::last_write_time(path)};
}

struct ProgramRun {
  int exitCode = -1;
  std::string output;
};

#ifndef _WIN32
// Starts `argv` with the given descriptors as its standard input and output (standard error goes
// with the output); -1 when it cannot be started.
pid_t Start(const std::vector<std::string>& argv, int input, int output) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input, 0);
  posix_spawn_file_actions_adddup2(&actions, output, 1);
  posix_spawn_file_actions_adddup2(&actions, output, 2);
  std::vector<std::string> texts = argv;
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, pointers[0], &actions, nullptr, pointers.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Waits for the child's end and returns its exit code. A child that is still running after a
// minute hangs (a key wait nobody answers): it is killed and the test fails.
int Finish(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      ADD_FAILURE() << "the program did not end by itself";
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs the program with standard input from /dev/null and its output into a file. With
// `asNobody` (for a test running as root, so that permissions bind) it runs as user 65534.
ProgramRun RunProgram(const std::vector<std::string>& arguments, bool asNobody = false) {
  TempDir capture;
  const std::string outputPath = capture.File("ausgabe.txt");
  const int output = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int input = open("/dev/null", O_RDONLY);
  std::vector<std::string> argv;
  if (asNobody) argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  argv.push_back(DENSITOR_BINARY);
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  ProgramRun run;
  const pid_t pid = Start(argv, input, output);
  close(input);
  close(output);
  if (pid < 0) {
    ADD_FAILURE() << "cannot start " << argv[0];
    return run;
  }
  run.exitCode = Finish(pid);
  const std::vector<uint8_t> bytes = test::ReadBytes(outputPath);
  run.output.assign(bytes.begin(), bytes.end());
  return run;
}
#else
ProgramRun RunProgram(const std::vector<std::string>& arguments) {
  std::vector<std::string> texts = {"densitor"};
  texts.insert(texts.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);
  ProgramRun run;
  testing::internal::CaptureStdout();
  run.exitCode = RunDensitor(static_cast<int>(texts.size()), argv.data());
  run.output = testing::internal::GetCapturedStdout();
  return run;
}
#endif

// A folder with one photo that a correcting run would change, and one in a subfolder.
class CommandLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = (dir_.path() / "Fotos").string();
    fs::create_directories(fs::path(folder_) / "mehr");
    photo_ = test::CopySample("jfif72-exif-mm.jpg", folder_, "a.jpg");
    deeper_ = test::CopySample("exif-ii-72.jpg", fs::path(folder_) / "mehr", "b.jpg");
  }
  TempDir dir_;
  std::string folder_;
  std::string photo_;
  std::string deeper_;
};

// A switch written with '-' is the switch; anything else written as a switch stops the run before
// a file is read or written, so a mistyped check never becomes a correcting run.
TEST_F(CommandLineTest, MistypedSwitchesStopTheRunAndDashSwitchesWork) {
  const Snapshot photo = SnapshotOf(photo_);
  const Snapshot deeper = SnapshotOf(deeper_);
  for (const char* mistyped : {"--check", "-C", "/C", "-", "/", "--pruefen", "/?", "-h"}) {
    for (const char* before : {"/X", "-p"}) {
      const ProgramRun run = RunProgram({folder_, "300", before, mistyped, "/S"});
      EXPECT_EQ(run.output, std::string("... unbekannter Parameter ") + mistyped + "\n\n" +
                                kSwitchLines)
          << mistyped;
      EXPECT_EQ(run.exitCode, 1) << mistyped;
    }
  }
  // An invalid resolution is not reached either: the switch is told first.
  EXPECT_EQ(RunProgram({folder_, "0", "-Q"}).output,
            std::string("... unbekannter Parameter -Q\n\n") + kSwitchLines);
  EXPECT_TRUE(SnapshotOf(photo_) == photo);
  EXPECT_TRUE(SnapshotOf(deeper_) == deeper);

  // -P checks only (any case, first two characters), -S takes the subfolder in, -x and plain
  // words are as before.
  const ProgramRun check = RunProgram({folder_, "300", "-pruefen", "-s", "-x", "egal"});
  EXPECT_EQ(check.exitCode, 2);
  EXPECT_EQ(check.output, deeper_ + " ... 300 dpi einzutragen\n" + photo_ +
                              " ... 300 dpi einzutragen\n" + Summary(2, 2, 0, true));
  EXPECT_TRUE(SnapshotOf(photo_) == photo);
  EXPECT_TRUE(SnapshotOf(deeper_) == deeper);
  const ProgramRun correct = RunProgram({folder_, "300", "-S", "-X"});
  EXPECT_EQ(correct.exitCode, 0);
  EXPECT_EQ(correct.output, deeper_ + " ... 300 dpi eingetragen\n" + photo_ +
                                " ... 300 dpi eingetragen\n" + Summary(2, 2, 0));
}

// A folder named as argument 1 is the folder searched, whatever its name; an existing photo named
// .jpeg, .jpe or .jfif is corrected alone, and the jpg files beside it are left as they are.
TEST_F(CommandLineTest, NamedFolderAndPhotoAreWhatTheRunTakes) {
  for (const char* name : {"Fotos.2007", "Urlaub.jpg", "Neu.JPEG"}) {
    const std::string dotted = (dir_.path() / name).string();
    fs::create_directory(dotted);
    const std::string inside = test::CopySample("exif-mm-216.jpg", dotted, "c.jpg");
    const Snapshot beside = SnapshotOf(photo_);
    const ProgramRun run = RunProgram({dotted, "300", "/X"});
    EXPECT_EQ(run.output, inside + " ... 300 dpi eingetragen\n" + Summary(1, 1, 0)) << name;
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(SnapshotOf(photo_) == beside) << name;
  }

  for (const char* name : {"Foto.jpeg", "Foto.JPE", "Foto.Jfif"}) {
    const std::string single = test::CopySample("exif-mm-216.jpg", folder_, name);
    const Snapshot beside = SnapshotOf(photo_);
    const ProgramRun run = RunProgram({single, "300", "/X"});
    EXPECT_EQ(run.output, single + " ... 300 dpi eingetragen\n") << name;
    EXPECT_EQ(run.exitCode, 0);
    const ProgramRun again = RunProgram({single, "300", "/P", "/X"});
    EXPECT_EQ(again.output, single + " ... kontrolliert\n") << name;
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_TRUE(SnapshotOf(photo_) == beside) << name;
    fs::remove(single);
  }
}

// A folder that is not there says so instead of reporting a run over no files; a check-only run
// tells scripts with exit code 2. So does a name that is a file without an extension.
TEST_F(CommandLineTest, MissingFolderIsReported) {
  const std::string missing = (dir_.path() / "Fotoz").string();
  const std::string plainFile = (dir_.path() / "liesmich").string();
  test::WriteBytes(plainFile, {'x'});
  struct Case {
    std::vector<std::string> arguments;
    std::string shown;
    int exitCode;
  };
  const std::vector<Case> cases = {
      {{missing, "300", "/X"}, missing, 0},
      {{missing, "300", "/S", "/X"}, missing, 0},
      {{missing, "300", "/P", "/X"}, missing, 2},
      {{missing, "300", "/S", "/P", "/X"}, missing, 2},
      {{Join(missing, "*.jpg"), "300", "/P", "/X"}, missing, 2},
      {{plainFile, "300", "/P", "/X"}, plainFile, 2},
  };
  for (const Case& c : cases) {
    const ProgramRun run = RunProgram(c.arguments);
    EXPECT_EQ(run.output, c.shown + " ... Verzeichnis nicht gefunden\n") << c.arguments[0];
    EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments[0];
  }
  EXPECT_FALSE(fs::exists(missing));
  // An empty folder is there: the summary with nothing in it, in order.
  fs::create_directory(dir_.path() / "leer");
  const ProgramRun empty = RunProgram({(dir_.path() / "leer").string(), "300", "/P", "/X"});
  EXPECT_EQ(empty.output, Summary(0, 0, 0, true));
  EXPECT_EQ(empty.exitCode, 0);
}

#ifndef _WIN32
// A target folder that cannot be read gets the failure line and counts as failed, with subfolders
// or without; a check-only run ends with 2. As root the program runs as another user, for whom
// the permissions bind.
TEST_F(CommandLineTest, UnreadableTargetFolderFails) {
  const fs::path closed = dir_.path() / "zu";
  fs::create_directory(closed);
  const std::string inside = test::CopySample("exif-ii-72.jpg", closed, "d.jpg");
  bool asNobody = false;
  if (!test::MakeUnreadable(closed)) {
    if (std::system("setpriv --version >/dev/null 2>&1") != 0) {
      GTEST_SKIP() << "permissions do not bind this process and setpriv is missing";
    }
    std::system(("chown -R 65534:65534 '" + dir_.path().string() + "'").c_str());
    fs::permissions(dir_.path(), fs::perms::all, fs::perm_options::add);
    fs::permissions(closed, fs::perms::none);
    asNobody = true;
  }
  const std::string line =
      closed.string() + " ... FEHLER ! Verzeichnis kann nicht gelesen werden\n";
  for (const bool subfolders : {false, true}) {
    for (const bool checkOnly : {false, true}) {
      std::vector<std::string> arguments = {closed.string(), "300", "/X"};
      if (subfolders) arguments.push_back("/S");
      if (checkOnly) arguments.push_back("/P");
      const ProgramRun run = RunProgram(arguments, asNobody);
      EXPECT_EQ(run.output, line + Summary(1, 0, 1, checkOnly)) << subfolders << checkOnly;
      EXPECT_EQ(run.exitCode, checkOnly ? 2 : 0) << subfolders << checkOnly;
    }
  }
  test::MakeReadable(closed);
  EXPECT_EQ(test::ReadBytes(inside),
            test::ReadBytes((test::SamplesDir() / "exif-ii-72.jpg").string()));
}

// ----- The key wait, on a pseudo-terminal -------------------------------------------------------

// A pseudo-terminal whose slave side stands for the user's terminal. Keys typed in advance wait in
// its input queue (echo off), so what a run took from it shows afterwards.
class Terminal {
 public:
  Terminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    const char* name = ptsname(master_);
    if (name != nullptr) slave_ = open(name, O_RDWR | O_NOCTTY);
    termios settings{};
    if (slave_ >= 0 && tcgetattr(slave_, &settings) == 0) {
      settings.c_lflag &= static_cast<tcflag_t>(~ECHO);
      tcsetattr(slave_, TCSANOW, &settings);
    }
  }
  ~Terminal() {
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool ok() const { return slave_ >= 0; }
  int slave() const { return slave_; }
  void Type(const std::string& keys) const {
    EXPECT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  // What the program wrote to the terminal so far.
  std::string Screen() const { return Drain(master_); }
  // The typed keys nobody took.
  std::string Untaken() const {
    termios settings{};
    tcgetattr(slave_, &settings);
    settings.c_lflag &= static_cast<tcflag_t>(~ICANON);
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    tcsetattr(slave_, TCSANOW, &settings);
    return Drain(slave_);
  }

 private:
  static std::string Drain(int descriptor) {
    std::string text;
    pollfd ready{descriptor, POLLIN, 0};
    char buffer[4096];
    while (poll(&ready, 1, 0) == 1 && (ready.revents & POLLIN) != 0) {
      const ssize_t got = read(descriptor, buffer, sizeof buffer);
      if (got <= 0) break;
      text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
  }
  int master_ = -1;
  int slave_ = -1;
};

// On a terminal the run waits for a key at its end (not with /X), after the usage and after a
// message; when its output goes to a file, or its input is no terminal, it ends at once. The
// program is started with "k\n" typed ahead: a key wait takes the k, and the line end stays.
TEST_F(CommandLineTest, KeyWaitOnlyOnATerminal) {
  enum class Stream { Terminal, File };
  struct Case {
    std::vector<std::string> arguments;
    Stream input;
    Stream output;
    bool waits;
    const char* shows;  // a piece of what the run prints
  };
  const std::string folder = folder_;
  const std::vector<Case> cases = {
      {{}, Stream::Terminal, Stream::Terminal, true, "Programmaufruf"},
      {{}, Stream::Terminal, Stream::File, false, "Programmaufruf"},
      {{"/X"}, Stream::Terminal, Stream::Terminal, true, "Programmaufruf"},
      {{"--version"}, Stream::Terminal, Stream::Terminal, false, "DENSITOR.EXE V2.0"},
      {{folder, "300", "/P"}, Stream::Terminal, Stream::Terminal, true, "Kontrollierte"},
      {{folder, "300", "/P"}, Stream::Terminal, Stream::File, false, "Kontrollierte"},
      {{folder, "300", "/P"}, Stream::File, Stream::Terminal, false, "Kontrollierte"},
      {{folder, "300", "/P", "/X"}, Stream::Terminal, Stream::Terminal, false, "Kontrollierte"},
      {{folder, "30", "/P"}, Stream::Terminal, Stream::Terminal, true, "ungueltig"},
      {{folder, "30", "/P", "-x"}, Stream::Terminal, Stream::Terminal, false, "ungueltig"},
      {{folder, "300", "--check"}, Stream::Terminal, Stream::Terminal, true, "unbekannter"},
      {{folder, "300", "--check"}, Stream::Terminal, Stream::File, false, "unbekannter"},
  };
  for (const Case& c : cases) {
    const std::string label = (c.arguments.empty() ? "(none)" : c.arguments.back()) +
                              (c.input == Stream::File ? " <file" : "") +
                              (c.output == Stream::File ? " >file" : "");
    Terminal terminal;
    if (!terminal.ok()) GTEST_SKIP() << "no pseudo-terminal here";
    TempDir files;
    const std::string typedAhead = files.File("eingabe.txt");
    test::WriteBytes(typedAhead, {'k', '\n'});
    const std::string report = files.File("bericht.txt");
    const int inputFile = open(typedAhead.c_str(), O_RDONLY);
    const int outputFile = open(report.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    terminal.Type("k\n");
    std::vector<std::string> argv = {DENSITOR_BINARY};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    const pid_t pid = Start(argv, c.input == Stream::File ? inputFile : terminal.slave(),
                            c.output == Stream::File ? outputFile : terminal.slave());
    ASSERT_GE(pid, 0);
    Finish(pid);
    const off_t taken = lseek(inputFile, 0, SEEK_CUR);
    close(inputFile);
    close(outputFile);

    const std::vector<uint8_t> written = test::ReadBytes(report);
    const std::string shown = c.output == Stream::File
                                  ? std::string(written.begin(), written.end())
                                  : terminal.Screen();
    EXPECT_NE(shown.find(c.shows), std::string::npos) << label << ": " << shown;
    EXPECT_EQ(terminal.Untaken(), c.waits ? "\n" : "k\n") << label;
    EXPECT_EQ(taken, 0) << label;  // a file as input is never read for a key
  }
}
#endif

}  // namespace
}  // namespace densitor
