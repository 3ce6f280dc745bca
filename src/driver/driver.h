// The command-line driver: arguments, the per-file check and correction policy, its report lines,
// the folder run and the exit code.
#pragma once

#include <cstdint>
#include <string>

#include "fileutil/file_calls.h"
#include "platform/file_status.h"

namespace densitor {

enum CorrectionOutcome {
  Checked = 0,    // nothing needed writing
  Corrected = 1,  // the resolution was written
  Failed = 2,     // a write was needed and did not succeed
};

// What a run does to each file: check it and correct it where needed, or only check it (/P) and
// say what a correcting run would do, opening nothing for writing.
enum class RunMode { Correct, CheckOnly };

struct RunSettings {
  std::string targetPath;  // the file (single-file mode) or folder; empty = the current folder
  int32_t wantedDpi = 0;
  bool singleFile = false;
  bool withSubfolders = false;
  bool finalPrompt = true;
  RunMode mode = RunMode::Correct;  // /P: RunMode::CheckOnly
  // /A: TIFF and PNG files too; the searches take jpg, jpeg, jpe, jfif, tif, tiff and png.
  bool allFormats = false;
  // The first argument from the third on that is written as a switch ('/' or '-' first) and is
  // none of /S, /P, /A and /X: the run stops before it looks at anything. Empty when there is
  // none.
  std::string unknownSwitch;
};

// The exit code of a check-only run that found a file to change, or one it could not correct (or
// not find); 0 means every file is in order.
constexpr int kExitNotInOrder = 2;

CorrectionOutcome CheckAndCorrectFile(const std::string& path, int32_t wantedDpi);
// The same with the seam of the writers' file calls passed in (fileutil/file_calls.h): a test
// hands its own to fail, watch or stop any call.
CorrectionOutcome CheckAndCorrectFile(const std::string& path, int32_t wantedDpi,
                                      const FileCalls& calls);
// What CheckAndCorrectFile would answer, with nothing written: Corrected for a file it would
// correct, Failed for one whose write plan cannot be carried out or that has the backup of a
// killed in-place rewrite beside it (a correcting run puts that back first). Decided by the same
// rule from the same readers and write plans, so that both always agree on what is in order.
// `known` (here and below), when given, is which file `path` names, as a directory search that
// just read its folder told it for a name that is no link: it spares a look-up per file.
CorrectionOutcome CheckFileOnly(const std::string& path, int32_t wantedDpi,
                                const platform::FileId* known = nullptr);
// The same as CheckAndCorrectFile, after first putting back a file that a killed in-place rewrite
// left half written (its backup stands beside it): `restored` tells that this happened. A file
// whose backup cannot be used is Failed and left as it is; it is never taken as checked while its
// backup stands.
CorrectionOutcome CheckAndCorrectFile(const std::string& path, int32_t wantedDpi, bool& restored,
                                      const platform::FileId* known = nullptr);
// CheckAndCorrectFile (with the restore) or CheckFileOnly, as the mode asks.
CorrectionOutcome CheckFile(const std::string& path, int32_t wantedDpi, RunMode mode,
                            bool& restored, const platform::FileId* known = nullptr);
// The line of an outcome; in a check-only run a Corrected outcome reads "... dpi einzutragen".
void PrintOutcomeLine(const std::string& path, int32_t wantedDpi, CorrectionOutcome outcome,
                      RunMode mode = RunMode::Correct);
// The line of a file that was put back from its backup; its outcome line follows.
void PrintRestoredLine(const std::string& path);
// The line of a folder that a run could not read: its photos were not checked.
void PrintUnreadFolderLine(const std::string& path);
// The line of a target folder that is not there (nothing of that name, or a file).
void PrintMissingFolderLine(const std::string& path);

// What a folder run counted: every file checked, those corrected (in a check-only run: to be
// corrected) and those that failed, as its summary shows them.
struct RunCounts {
  int32_t checked = 0;
  int32_t corrected = 0;
  int32_t failed = 0;
  bool folderMissing = false;  // the target folder was not there: one line, nothing checked
};

// The folder mode: checks every jpg file of targetPath (with withSubfolders, of the whole tree)
// and prints one line per file and the summary (none when an interrupt stopped the run). A target
// folder that is not there gets PrintMissingFolderLine instead, and nothing else; one that cannot
// be read gets PrintUnreadFolderLine and counts as failed.
RunCounts RunDirectory(std::string& targetPath, int32_t wantedDpi, bool withSubfolders,
                       RunMode mode = RunMode::Correct);
// The same with a given number of files in flight (the one above takes it from the environment
// variable DENSITOR_WORKERS; 0 = kGrowWhenFilesWait, one after the other until a file waits, see
// files_in_flight.h); the lines and the summary are the same for every number.
RunCounts RunDirectory(std::string& targetPath, int32_t wantedDpi, bool withSubfolders,
                       int workers, RunMode mode = RunMode::Correct);
// The same with the seam of the writers' file calls passed in; `allFormats` (/A): the searches
// take every extension of the image files (kAllFormatsExtensions), not jpg alone.
RunCounts RunDirectory(std::string& targetPath, int32_t wantedDpi, bool withSubfolders,
                       int workers, RunMode mode, const FileCalls& calls,
                       bool allFormats = false);
// The extensions the searches of a run with /A take.
constexpr const char* kAllFormatsExtensions = "jpg,jpeg,jpe,jfif,tif,tiff,png";

// The exit code of a run stopped by Ctrl+C, termination or hang-up (Win32: Ctrl+C, Ctrl+Break,
// closing the console): the files in flight were finished and reported, no further file was
// started, and neither the summary nor the key prompt followed.
constexpr int kInterruptedExitCode = 130;

// The program: argc/argv as main receives them; returns the exit code.
int RunDensitor(int argc, char** argv);
// The same with the seam of the writers' file calls passed in.
int RunDensitor(int argc, char** argv, const FileCalls& calls);

// The steps of reading the command line, used by RunDensitor.
//
// The decimal conversion of the resolution argument: leading white space is skipped, an optional
// sign is taken, digits up to the first other character count; no leading digits gives 0. A value
// beyond the 32-bit range gives the nearest limit (2147483647 or -2147483648), which the range
// check then rejects, so a long digit string can never wrap around into a valid resolution.
int32_t ParseResolution(const std::string& text);
// What argument 1 names on the disk, as far as its classification asks: an existing folder, an
// existing item that is no folder, or neither (also for a text with wildcards, which is never
// looked up, and for an empty one).
enum class NamedItem { Nothing, Folder, File };
NamedItem LookUpNamedItem(const std::string& argument);
// Sets targetPath and singleFile from argument 1 and what it names: an existing folder is the
// folder to search, as written; a name ending in .jpg (any case), or naming an existing file and
// ending in .jpeg, .jpe or .jfif (with allFormats also .tif, .tiff or .png), that is neither empty
// nor "*" is one file; anything else names a
// folder (the folder part when the argument has an extension, else the argument as it stands).
void ClassifyTarget(const std::string& argument, NamedItem named, RunSettings& settings);
// The same, looking argument 1 up first.
void ClassifyTarget(const std::string& argument, RunSettings& settings);
// Arguments 1 and 2 and the switches /S, /P, /A and /X from argument 3 on, each also written with '-'
// (upper or lower case, only the first two characters count). Any other argument beginning with
// '/' or '-' is noted in unknownSwitch, and argument 1 is then not classified (nothing is looked
// up); arguments beginning otherwise are ignored. argc must be at least 3.
RunSettings ParseRunSettings(int argc, char** argv);

}  // namespace densitor
