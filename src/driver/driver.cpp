// The command-line driver: start-up, the usage text, reading and checking the arguments, the
// per-file check and correction policy with its report lines, and the exit code.

#include "driver/driver.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "base/ascii.h"
#include "fileutil/library_init.h"
#include "fileutil/paths.h"
#include "fileutil/reconnect_retry.h"
#include "driver/file_check.h"
#include "driver/files_in_flight.h"
#include "jpeg/backup_rewrite.h"
#include "jpeg/image_formats.h"
#include "jpeg/jpeg_resolution.h"
#include "jpeg/jpeg_writing.h"
#include "platform/console.h"
#include "platform/file_status.h"
#include "platform/files.h"
#include "platform/interrupts.h"
#include "platform/name_pattern.h"
#include "platform/paths.h"
#include "text/leading_integer.h"

namespace densitor {

namespace {

constexpr int32_t kMinimumDpi = 48;
constexpr int32_t kMaximumDpi = 2880;

// The switches as the usage shows them; also printed after an unknown switch.
void PrintSwitchLines() {
  std::printf("          [Parameter (optional)]\n");
  std::printf("          /S   Pfad mit allen Unterverzeichnissen.\n");
  std::printf("          /P   nur pruefen, nichts aendern.\n");
  std::printf("          /A   auch jpeg-, tif- und png-Dateien.\n");
  std::printf("          /X   ohne abschliessende Eingabeaufforderung.\n");
  std::printf("          (auch -S, -P, -A, -X; gross oder klein geschrieben)\n\n");
}

void PrintUsage(const char* banner) {
  std::printf("\n%s\n", banner);
  std::printf(
      "\nProgrammaufruf : densitor.exe <Pfad oder Datei> <Aufloesung in dpi> "
      "[Parameter (optional)]\n\n");
  std::printf("          'densitor.exe' setzt die gewuenschte Aufloesung\n");
  std::printf("          in allen jpg-Dateien des gewuenschten Pfades.\n");
  std::printf("          Es werden auch schreibgeschuetzte Bilddateien\n");
  std::printf("          ohne weitere Nachfrage korrigiert.\n");
  std::printf("\n");
  std::printf("\n");
  PrintSwitchLines();
  std::printf("          Aufloesung : 48 bis 2880 dpi.\n");
  std::printf("          In Pfaden werden nur Dateien *.jpg gesucht; eine einzelne\n");
  std::printf("          Datei darf auch auf .jpeg, .jpe oder .jfif enden.\n\n");
  std::printf("          Rueckgabewert :\n");
  std::printf("          0    Lauf beendet (mit /P: alle Bilddateien in Ordnung).\n");
  std::printf("          1    Aufloesung ungueltig, Parameter unbekannt, Pfad zu lang.\n");
  std::printf("          2    nur mit /P: Bilddateien zu aendern oder nicht korrigierbar,\n");
  std::printf("               Datei oder Verzeichnis nicht gefunden oder nicht lesbar.\n");
  std::printf("          130  mit Strg+C abgebrochen.\n\n");
}

// A line that carries a name: formatted as printf would, then written through the platform's text
// output, which shows the name as written in a console window whatever its characters.
template <typename... Values>
void PrintNamed(const char* format, Values... values) {
  const int length = std::snprintf(nullptr, 0, format, values...);
  if (length < 0) return;
  std::string line(static_cast<std::size_t>(length) + 1, '\0');
  std::snprintf(line.data(), line.size(), format, values...);
  line.resize(static_cast<std::size_t>(length));
  platform::WriteOutput(line);
}

// Output goes out before the program waits for a key or ends. The key is awaited only where the
// prompt can be seen and answered: with standard input and output on a terminal (a console
// window). A run whose output goes to a file or a pipe ends at once, instead of waiting unseen.
void WaitForKey() {
  std::fflush(stdout);
  if (platform::IsInteractive()) platform::WaitForKey();
}

}  // namespace

int32_t ParseResolution(const std::string& text) { return LeadingInteger(text); }

NamedItem LookUpNamedItem(const std::string& argument) {
  if (argument.empty() || platform::HasWildcards(argument)) return NamedItem::Nothing;
  platform::ItemInfo info;
  if (LookUpWithReconnect(argument, true, info) != Status::Ok) return NamedItem::Nothing;
  return info.isFolder ? NamedItem::Folder : NamedItem::File;
}

void ClassifyTarget(const std::string& argument, NamedItem named, RunSettings& settings) {
  if (named == NamedItem::Folder) {
    // A folder is searched itself, whatever its name: Fotos.2007, Urlaub.jpg.
    settings.singleFile = false;
    settings.targetPath = argument;
    return;
  }
  std::string extension = GetExtension(argument);
  const std::string lowered = LowerAsciiCopy(extension);
  std::string name = GetNameWithoutExtension(argument);
  const bool otherFormat =
      settings.allFormats && (lowered == "tif" || lowered == "tiff" || lowered == "png");
  const bool photoExtension =
      lowered == "jpg" || (named == NamedItem::File && (lowered == "jpeg" || lowered == "jpe" ||
                                                        lowered == "jfif" || otherFormat));
  if (photoExtension && !name.empty() && name != "*") {
    settings.singleFile = true;
    settings.targetPath = argument;
    return;
  }
  settings.singleFile = false;
  settings.targetPath = extension.empty() ? argument : GetDirectoryPart(argument);
}

void ClassifyTarget(const std::string& argument, RunSettings& settings) {
  ClassifyTarget(argument, LookUpNamedItem(argument), settings);
}

RunSettings ParseRunSettings(int argc, char** argv) {
  RunSettings settings;
  settings.wantedDpi = ParseResolution(argv[2]);
  settings.withSubfolders = false;
  settings.finalPrompt = true;
  for (int i = 3; i < argc; ++i) {
    const char* argument = argv[i];
    if (argument[0] != '/' && argument[0] != '-') continue;  // no switch: ignored
    const char second = UpperAscii(argument[1]);
    if (second == 'S') {
      settings.withSubfolders = true;
    } else if (second == 'P') {
      settings.mode = RunMode::CheckOnly;
    } else if (second == 'A') {
      settings.allFormats = true;
    } else if (second == 'X') {
      settings.finalPrompt = false;
    } else if (settings.unknownSwitch.empty()) {
      settings.unknownSwitch = argument;  // a mistyped check must never become a correcting run
    }
  }
  if (settings.unknownSwitch.empty()) ClassifyTarget(argv[1], settings);
  return settings;
}

namespace {

// The correcting check of one file: a file that a killed in-place rewrite left half written is
// put back first. Then one open and one walk of the header decide. The policy reads the JFIF
// density first and the Exif resolution where that is in order; here every copy of the
// resolution counts, by the one rule the check-only run and the writer follow too
// (JudgeResolution): a JFIF segment in dots per inch that says the wanted dpi is in order at every
// valid resolution, a missing one that may not be inserted needs nothing, and a file is written
// only when every copy that applies can be set, all of them at once. The file stays open for the
// write, which then reads through the same open instead of opening the file again.
FileCheck CorrectOneFile(const jpeg::WriteContext& context, const std::string& path,
                         int32_t wantedDpi, const platform::FileId* known) {
  FileCheck check;
  switch (jpeg::RestoreFromBackup(path, known, context)) {
    case jpeg::BackupRestore::NoBackup: break;
    case jpeg::BackupRestore::Restored: check.restored = true; break;
    case jpeg::BackupRestore::NotRestored: check.outcome = Failed; return check;
  }
  platform::QuietReader opened;
  switch (JudgeResolution(path, wantedDpi, wantedDpi, opened)) {
    case ResolutionState::InOrder:
      return check;
    case ResolutionState::CannotWrite:
      check.outcome = Failed;
      return check;
    case ResolutionState::ToWrite:
      break;
  }
  const jpeg::WriteOutcome written = jpeg::WriteResolution(
      context, path, wantedDpi, wantedDpi, jpeg::Targets::All(), &opened);
  check.failure = written.failure;
  check.outcome = written.all && !written.failed() ? Corrected : Failed;
  check.lock = written.lock;
  return check;
}

// The check of a TIFF or PNG file (jpeg/image_formats.h), by the same rule as a JPEG file's.
FileCheck CheckImageFile(const jpeg::WriteContext& context, const std::string& path,
                         int32_t wantedDpi, RunMode mode, const platform::FileId* known,
                         jpeg::ImageKind kind) {
  FileCheck check;
  if (mode == RunMode::CheckOnly && jpeg::BackupStandsBeside(path, known, context)) {
    check.outcome = Failed;
    return check;
  }
  switch (jpeg::JudgeImageResolution(kind, path, wantedDpi, wantedDpi)) {
    case ResolutionState::InOrder: return check;
    case ResolutionState::CannotWrite: check.outcome = Failed; return check;
    case ResolutionState::ToWrite: break;
  }
  if (mode == RunMode::CheckOnly) {
    check.outcome = WriterMayTouch(path) ? Corrected : Failed;
    return check;
  }
  const jpeg::WriteOutcome written =
      jpeg::WriteImageResolution(context, kind, path, wantedDpi, wantedDpi);
  check.failure = written.failure;
  check.outcome = written.all && !written.failed() ? Corrected : Failed;
  check.lock = written.lock;
  return check;
}

}  // namespace

FileCheck CheckOneFile(const jpeg::WriteContext& context, const std::string& path,
                       int32_t wantedDpi, RunMode mode, const platform::FileId* known) {
  // Only a name of the formats /A adds is looked at for its kind: a TIFF or PNG file goes to its
  // own check, anything else (a JPEG file under another name too) to the JPEG layer's.
  if (jpeg::NamesOtherFormat(path)) {
    const jpeg::ImageKind kind = jpeg::KindOfFile(path);
    if (kind != jpeg::ImageKind::Jpeg) {
      return CheckImageFile(context, path, wantedDpi, mode, known, kind);
    }
  }
  if (mode == RunMode::CheckOnly) {
    FileCheck check;
    check.outcome = CheckFileOnly(path, wantedDpi, known, context);
    return check;
  }
  return CorrectOneFile(context, path, wantedDpi, known);
}

CorrectionOutcome CheckAndCorrectFile(const std::string& path, int32_t wantedDpi) {
  return CheckOneFile(jpeg::WriteContext{}, path, wantedDpi, RunMode::Correct).outcome;
}

CorrectionOutcome CheckAndCorrectFile(const std::string& path, int32_t wantedDpi,
                                      const FileCalls& calls) {
  jpeg::WriteContext context;
  context.calls = &calls;
  return CheckOneFile(context, path, wantedDpi, RunMode::Correct).outcome;
}

CorrectionOutcome CheckAndCorrectFile(const std::string& path, int32_t wantedDpi, bool& restored,
                                      const platform::FileId* known) {
  const FileCheck check = CheckOneFile(jpeg::WriteContext{}, path, wantedDpi, RunMode::Correct,
                                       known);
  restored = check.restored;
  return check.outcome;
}

CorrectionOutcome CheckFileOnly(const std::string& path, int32_t wantedDpi,
                                const platform::FileId* known) {
  return CheckFileOnly(path, wantedDpi, known, jpeg::WriteContext{});
}

CorrectionOutcome CheckFileOnly(const std::string& path, int32_t wantedDpi,
                                const platform::FileId* known,
                                const jpeg::WriteContext& context) {
  // A half-rewritten file with its backup beside it is put back only by a correcting run; until
  // then it is in no order that could be certified.
  if (jpeg::BackupStandsBeside(path, known, context)) return Failed;
  switch (JudgeResolution(path, wantedDpi, wantedDpi)) {
    case ResolutionState::InOrder:
      return Checked;
    case ResolutionState::CannotWrite:
      return Failed;
    case ResolutionState::ToWrite:
      break;
  }
  // The writer leaves a file alone whose stamps this process cannot give back (another user's).
  return WriterMayTouch(path) ? Corrected : Failed;
}

CorrectionOutcome CheckFile(const std::string& path, int32_t wantedDpi, RunMode mode,
                            bool& restored, const platform::FileId* known) {
  const FileCheck check = CheckOneFile(jpeg::WriteContext{}, path, wantedDpi, mode, known);
  restored = check.restored;
  return check.outcome;
}

void PrintOutcomeLine(const std::string& path, int32_t wantedDpi, CorrectionOutcome outcome,
                      RunMode mode) {
  int dpi = static_cast<int>(wantedDpi);
  switch (outcome) {
    case Checked:
      PrintNamed("%s ... kontrolliert\n", path.c_str());
      break;
    case Corrected:
      if (mode == RunMode::CheckOnly) {
        PrintNamed("%s ... %i dpi einzutragen\n", path.c_str(), dpi);
      } else {
        PrintNamed("%s ... %i dpi eingetragen\n", path.c_str(), dpi);
      }
      break;
    case Failed:
      PrintNamed("%s ... FEHLER ! %i dpi kann nicht eingetragen werden\n", path.c_str(), dpi);
      break;
  }
}

void PrintRestoredLine(const std::string& path) {
  PrintNamed("%s ... aus Sicherung wiederhergestellt\n", path.c_str());
}

void PrintUnreadFolderLine(const std::string& path) {
  PrintNamed("%s ... FEHLER ! Verzeichnis kann nicht gelesen werden\n", path.c_str());
}

void PrintMissingFolderLine(const std::string& path) {
  PrintNamed("%s ... Verzeichnis nicht gefunden\n", path.c_str());
}

namespace {

// The single-file mode: the file's line (after the line of a file put back from its backup);
// true when the file is in order as it stands.
bool RunSingleFile(const RunSettings& settings, const FileCalls& calls) {
  if (!FileExists(settings.targetPath)) {
    PrintNamed("%s ... Datei nicht gefunden\n", settings.targetPath.c_str());
    return false;
  }
  // A single file's run removes nothing beside it: what lies in its folder is the folder run's
  // to judge.
  platform::InterruptHold hold;  // the file is finished and reported before an interrupt acts
  jpeg::WriteContext context;
  context.calls = &calls;
  const FileCheck check =
      CheckOneFile(context, settings.targetPath, settings.wantedDpi, settings.mode);
  if (check.restored) PrintRestoredLine(settings.targetPath);
  PrintOutcomeLine(settings.targetPath, settings.wantedDpi, check.outcome, settings.mode);
  return check.outcome == Checked;
}

}  // namespace

int RunDensitor(int argc, char** argv) { return RunDensitor(argc, argv, FileCalls::Plain()); }

int RunDensitor(int argc, char** argv, const FileCalls& calls) {
  if (!platform::StartUp()) {
    std::printf("Schwerwiegender Fehler: MFC-Initialisierung fehlgeschlagen\n");
    std::fflush(stdout);
    return 1;
  }
  InitLibraryState();
  const char banner[] = "DENSITOR.EXE V2.0";

  if (argc < 3) {
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
      std::printf("%s\n", banner);
      std::fflush(stdout);
      return 0;
    }
    PrintUsage(banner);
    WaitForKey();  // the switches are not looked at here
    return 0;
  }

  RunSettings settings = ParseRunSettings(argc, argv);

  if (!settings.unknownSwitch.empty()) {
    PrintNamed("... unbekannter Parameter %s\n\n", settings.unknownSwitch.c_str());
    PrintSwitchLines();
    if (settings.finalPrompt) WaitForKey();
    std::fflush(stdout);
    return 1;
  }

  if (settings.wantedDpi < kMinimumDpi || settings.wantedDpi > kMaximumDpi) {
    std::printf("... die Aufloesung ist ungueltig (%i dpi)\n", static_cast<int>(settings.wantedDpi));
    if (settings.finalPrompt) WaitForKey();
    std::fflush(stdout);
    return 1;
  }

  // A path the system cannot take is refused as a whole; it is never shortened.
  if (settings.targetPath.size() > platform::MaxPathLength()) {
    std::printf("... der Pfad ist zu lang (%u Zeichen, hoechstens %u moeglich)\n",
                static_cast<unsigned>(settings.targetPath.size()),
                static_cast<unsigned>(platform::MaxPathLength()));
    if (settings.finalPrompt) WaitForKey();
    std::fflush(stdout);
    return 1;
  }

  ReconnectDrive(GetDriveLetter(settings.targetPath));  // failures show in the file checks

  // A check-only run tells scripts whether everything is in order: a file to change, one that
  // could not be corrected and one that was not found all make it end with kExitNotInOrder.
  bool allInOrder = true;
  if (settings.singleFile) {
    allInOrder = RunSingleFile(settings, calls);
  } else {
    const RunCounts counts =
        RunDirectory(settings.targetPath, settings.wantedDpi, settings.withSubfolders,
                     WorkerCountFromEnvironment(), settings.mode, calls, settings.allFormats);
    allInOrder = !counts.folderMissing && counts.corrected == 0 && counts.failed == 0;
  }

  if (platform::InterruptRequested()) {
    std::fflush(stdout);
    return kInterruptedExitCode;
  }
  if (settings.finalPrompt) WaitForKey();
  std::fflush(stdout);
  return settings.mode == RunMode::CheckOnly && !allInOrder ? kExitNotInOrder : 0;
}

}  // namespace densitor
