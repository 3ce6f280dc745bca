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
#include "jpeg/backup_rewrite.h"
#include "jpeg/jpeg_resolution.h"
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
  std::printf("          /X   ohne abschliessende Eingabeaufforderung.\n");
  std::printf("          (auch -S, -P, -X; gross oder klein geschrieben)\n\n");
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
  const bool photoExtension =
      lowered == "jpg" ||
      (named == NamedItem::File && (lowered == "jpeg" || lowered == "jpe" || lowered == "jfif"));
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

// Which writer the policy calls for a file, from what the readers say. The correcting and the
// check-only run both decide here, so that they always agree on what is in order.
enum class NeededWrite { Nothing, ExifOnly, Everything };

NeededWrite DecideWrite(const ResolutionReport& report, int32_t wantedDpi) {
  // The writers are called as the JFIF-first, Exif-second sequence of reads would call them, with
  // one difference: a JFIF segment in dots per inch that says the wanted dpi is in order for
  // every wanted dpi, not only for the 60..1999 that ReadJfifDensity confirms. Otherwise a file
  // at 48..59 or 2000..2880 dpi would be rewritten and reported as corrected on every run.
  if (report.JfifSays(wantedDpi, wantedDpi)) {
    // A file is in order only when every further copy of the resolution says the wanted dpi too;
    // the JFIF segment is already in order then, so writing them all changes only the others.
    if (!report.CopiesSay(wantedDpi, wantedDpi)) return NeededWrite::Everything;
    if (report.exifRead && (report.exifX != wantedDpi || report.exifY != wantedDpi)) {
      return NeededWrite::ExifOnly;
    }
    return NeededWrite::Nothing;  // no Exif block or no resolution in it counts as in order
  }
  return NeededWrite::Everything;
}

}  // namespace

CorrectionOutcome CheckAndCorrectFile(const std::string& path, int32_t wantedDpi) {
  bool restored = false;
  return CheckAndCorrectFile(path, wantedDpi, restored);
}

CorrectionOutcome CheckAndCorrectFile(const std::string& path, int32_t wantedDpi, bool& restored,
                                      const platform::FileId* known) {
  restored = false;
  switch (jpeg::RestoreFromBackup(path, known)) {
    case jpeg::BackupRestore::NoBackup: break;
    case jpeg::BackupRestore::Restored: restored = true; break;
    case jpeg::BackupRestore::NotRestored: return Failed;
  }
  // One open and one parse give both readers' answers. The file stays open for the write that
  // may follow, which then reads through the same open instead of opening the file again.
  ResolutionReport report;
  platform::QuietReader opened;
  ReadResolutionReport(path, report, opened);
  switch (DecideWrite(report, wantedDpi)) {
    case NeededWrite::Nothing:
      return Checked;
    case NeededWrite::ExifOnly:
      return WriteExifResolution(path, wantedDpi, wantedDpi, &opened) ? Corrected : Failed;
    case NeededWrite::Everything:
      break;
  }
  return WriteJpegResolution(path, wantedDpi, wantedDpi, &opened) ? Corrected : Failed;
}

CorrectionOutcome CheckFileOnly(const std::string& path, int32_t wantedDpi,
                                const platform::FileId* known) {
  // A half-rewritten file with its backup beside it is put back only by a correcting run; until
  // then it is in no order that could be certified.
  if (jpeg::BackupStandsBeside(path, known)) return Failed;
  ResolutionPreview preview;
  PreviewResolutionWrite(path, wantedDpi, wantedDpi, preview);
  switch (DecideWrite(preview.report, wantedDpi)) {
    case NeededWrite::Nothing:
      return Checked;
    case NeededWrite::ExifOnly:
      return preview.exifWritable ? Corrected : Failed;
    case NeededWrite::Everything:
      break;
  }
  return preview.jpegWritable ? Corrected : Failed;
}

CorrectionOutcome CheckFile(const std::string& path, int32_t wantedDpi, RunMode mode,
                            bool& restored, const platform::FileId* known) {
  restored = false;
  return mode == RunMode::CheckOnly ? CheckFileOnly(path, wantedDpi, known)
                                    : CheckAndCorrectFile(path, wantedDpi, restored, known);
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

int RunDensitor(int argc, char** argv) {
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
    if (!FileExists(settings.targetPath)) {
      PrintNamed("%s ... Datei nicht gefunden\n", settings.targetPath.c_str());
      allInOrder = false;
    } else {
      // A single file's run removes nothing beside it: what lies in its folder is the folder
      // run's to judge.
      platform::InterruptHold hold;  // the file is finished and reported before an interrupt acts
      bool restored = false;
      const CorrectionOutcome outcome =
          CheckFile(settings.targetPath, settings.wantedDpi, settings.mode, restored);
      if (restored) PrintRestoredLine(settings.targetPath);
      PrintOutcomeLine(settings.targetPath, settings.wantedDpi, outcome, settings.mode);
      allInOrder = outcome == Checked;
    }
  } else {
    const RunCounts counts = RunDirectory(settings.targetPath, settings.wantedDpi,
                                          settings.withSubfolders, settings.mode);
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
