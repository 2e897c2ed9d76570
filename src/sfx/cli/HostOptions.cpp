// The host command line: options in the host's own style, for scripts and people at a shell
// prompt. Read from the arguments as the host gave them (each whole, blanks included) before
// the image check; the password file is read here too (kept through KeepPassword). Sets the
// host fields of State, which start-up then applies. Called by WinMain.
#include "SfxShared.h"
#include "cli/Cli.h"
#include "cli/CliInternal.h"
#include "extract/Extract.h"
#include "image/Image.h"

#include "win16/host.h"

namespace sfx {

namespace {

constexpr UINT LineSize = HostLineSize;

const char UsageText[] =
    "usage: %s [--target DIR [--overwrite | --skip-existing] [--password-file FILE]\n"
    "        [--no-run] [--quiet] [--jobs N]] | --list | --test [--password-file FILE] | --help |\n"
    "        --version\n"
    "\n"
    "  --target DIR          unzip into the host folder DIR (made when missing), unattended\n"
    "  --overwrite           replace files that exist, without asking\n"
    "  --skip-existing       keep files that exist, without asking\n"
    "  --password-file FILE  the password of an encrypted archive: the first line of FILE\n"
    "                        (- for standard input; on a terminal it is asked for)\n"
    "  --no-run              do not run the command that follows unzipping\n"
    "  -q, --quiet           print nothing but errors\n"
    "  --jobs N              decode on N cores (default: all of them; 1: this thread alone);\n"
    "                        files are written in the archive's order all the same\n"
    "  --list                list the files the archive holds\n"
    "  --test                check every file of the archive, writing nothing\n"
    "  -h, --help, --version this text; the version\n"
    "\n"
    "Without options the dialog opens (on a terminal), as does the program's own switch\n"
    "-AUTO [FOLDER] for an unattended run into a DOS folder. Exit status: 0 done, 1 cancelled\n"
    "or nothing to answer the questions, 2 an error; after a run, a command's own failure.";

struct Option {
  const char* Name;
  bool TakesValue;
};

constexpr Option Options[] = {
    {"--target", true},     {"--password-file", true}, {"--overwrite", false},
    {"--skip-existing", false}, {"--no-run", false},   {"--quiet", false},
    {"--list", false},      {"--test", false},         {"--help", false},
    {"--version", false},   {"-q", false},             {"--jobs", true},
};

// One line on standard error: the program's name, then the text (one %s: the argument). The
// argument comes from the host as it is (the program's character set is the host's).
void ErrorLine(const char* text, const char* argument = "") {
  char line[LineSize];
  char shown[PathBufferSize];
  CopyText(shown, argument, sizeof shown);
  wsnprintf(line, sizeof line, "%s: ", ProgramName());
  const int used = lstrlen(line);
  wsnprintf(line + used, sizeof line - size_t(used), text, shown);
  HostWriteLine(HostError, line);
}

int BadOption(const char* text, const char* argument) {
  ErrorLine(text, argument);
  ErrorLine("try --help");
  return StatusError;
}

// The password from the first line of a file ("-": standard input), kept as the password
// dialog keeps a typed one.
int TakePasswordFile(const char* path) {
  char line[PasswordLongest + 1];
  const int length = HostReadFirstLine(path, line, sizeof line);
  int status = GoOn;
  const bool input = SameText(path, "-");
  if (length == HostLineUnreadable) {
    status = input ? BadOption("cannot read the password from standard input%s", "")
                   : BadOption("cannot read the password file %s", path);
  } else if (length == HostLineTooLong) {
    status = BadOption("the password in %s is longer than 255 characters", input ? "standard input" : path);
  } else if (length == HostLineNotAnsi) {
    status = BadOption("the password in %s holds characters this program cannot use",
                       input ? "standard input" : path);
  } else if (length == 0) {
    status = input ? BadOption("the first line of standard input is empty: no password%s", "")
                   : BadOption("the password file %s has an empty first line", path);
  } else if (!KeepPassword(line, uint16_t(length))) {
    status = BadOption("no memory for the password from %s", path);
  } else {
    State.PresetPassword = 1;
  }
  WipeSecret(line, sizeof line);
  return status;
}

// The target folder: a host path, in DOS form into HostTarget (the configuration block, read
// later, would replace TargetFolder). A file of that name cannot be
// the folder; a missing one is made by the run.
int TakeTarget(const char* path) {
  if (HostPathKind(path) == HostPathOther) return BadOption("--target %s is not a folder", path);
  // Refused as the program's own switch refuses them: folders that no one can type.
  for (const char* p = path; *p != '\0'; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c == 0x7F) return BadOption("--target %s holds control characters", path);
    // In DOS form a backslash separates folders, so on a host where it is part of a name that
    // name is never reached as given; such a word is a DOS path, which belongs after the
    // program's own switch. On Windows it is the host's own separator.
    if (c == '\\' && HostSeparator() == '/')
      return BadOption("--target %s: a host folder is written with '/' (a DOS path goes after -AUTO)",
                       path);
  }
  // A network path (\\server\share) has no drive letter, which every DOS path starts with.
  const auto separator = [](char c) { return c == '\\' || c == '/'; };
  if (HostSeparator() == '\\' && separator(path[0]) && separator(path[1]))
    return BadOption("--target %s: a network folder cannot be used; give a folder on a drive", path);
  char dos[PathBufferSize];
  if (!HostPathToDos(path, dos, sizeof dos))
    return BadOption("--target %s cannot be used: no drive holds it, or its name does not fit",
                     path);
  lstrcpy(State.HostTarget, dos);
  State.HostTargetTyped = path;
  return GoOn;
}

// --jobs N: a whole number from 1 to 64.
int TakeJobs(const char* value) {
  uint16_t jobs = 0;
  if (!ReadExtractJobs(value, jobs)) return BadOption("--jobs %s: give a number from 1 to 64", value);
  SetExtractJobs(jobs);
  return GoOn;
}

}  // namespace

bool IsHostCommandLine() {
  const char* words[2] = {HostArgument(0), HostArgument(1)};
  return IsHostOptionLine(HostArgumentCount() > 1 ? 2 : HostArgumentCount(), words);
}

namespace {

void ShowUsage() {
  char text[sizeof UsageText + PathBufferSize];
  wsnprintf(text, sizeof text, UsageText, ProgramName());
  HostWriteLine(HostOutput, text);
}

// The one word that asks for the usage the way other programs are asked.
bool AsksForUsage() { return HostArgumentCount() == 1 && IsUsageWord(HostArgument(0)); }

}  // namespace

int ReadHostOptions() {
  State.HostOptions = 1;
  if (AsksForUsage()) {
    ShowUsage();
    return StatusDone;
  }
  const char* target = nullptr;
  const char* passwordFile = nullptr;
  const char* jobs = nullptr;
  bool overwrite = false;
  bool version = false;
  const int count = HostArgumentCount();
  for (int i = 0; i < count; ++i) {
    const char* word = HostArgument(i);
    const Option* option = nullptr;
    const char* value = nullptr;
    for (const Option& o : Options) {
      const int length = lstrlen(o.Name);
      if (CompareBytes(word, o.Name, uint16_t(length)) != 0) continue;
      if (word[length] == '\0') {
        option = &o;
      } else if (word[length] == '=') {
        option = &o;
        value = word + length + 1;
        if (!o.TakesValue) return BadOption("%s takes no value", word);
      }
      if (option != nullptr) break;
    }
    if (option == nullptr) {
      return BadOption(word[0] == '-' ? "unknown option %s" : "unexpected argument %s", word);
    }
    if (option->TakesValue && value == nullptr) {
      if (i + 1 >= count) return BadOption("%s needs a value", word);
      value = HostArgument(++i);
    }
    if (option->TakesValue && *value == '\0') return BadOption("%s needs a value", option->Name);
    const char* name = option->Name;
    if (SameText(name, "--help")) {
      ShowUsage();
      return StatusDone;
    } else if (SameText(name, "--target")) {
      if (target != nullptr) return BadOption("%s is given twice", name);
      target = value;
    } else if (SameText(name, "--password-file")) {
      if (passwordFile != nullptr) return BadOption("%s is given twice", name);
      passwordFile = value;
    } else if (SameText(name, "--jobs")) {
      if (jobs != nullptr) return BadOption("%s is given twice", name);
      jobs = value;
    } else if (SameText(name, "--overwrite")) {
      overwrite = true;
    } else if (SameText(name, "--skip-existing")) {
      State.SkipExisting = 1;
    } else if (SameText(name, "--no-run")) {
      State.NoRun = 1;
    } else if (SameText(name, "--quiet") || SameText(name, "-q")) {
      State.Quiet = 1;
    } else if (SameText(name, "--list")) {
      State.ListOnly = 1;
    } else if (SameText(name, "--test")) {
      State.TestOnly = 1;
    } else if (SameText(name, "--version")) {
      version = true;
    }
  }
  if (overwrite && State.SkipExisting)
    return BadOption("give %s or --skip-existing, not both", "--overwrite");
  const int modes = (target != nullptr) + State.ListOnly + State.TestOnly + (version ? 1 : 0);
  if (modes > 1) return BadOption("give one of --target, --list, --test and --version%s", "");
  if (target == nullptr && jobs != nullptr) return BadOption("%s needs --target DIR", "--jobs");
  if (target == nullptr && (overwrite || State.SkipExisting || State.NoRun))
    return BadOption("%s needs --target DIR", overwrite ? "--overwrite"
                                              : State.SkipExisting ? "--skip-existing"
                                                                   : "--no-run");
  if (passwordFile != nullptr && (State.ListOnly || version))
    return BadOption("--password-file is for --target and --test%s", "");
  if (target != nullptr) {
    const int status = TakeTarget(target);
    if (status != GoOn) return status;
    State.ForceOverwrite = overwrite ? 1 : 0;
    if (jobs != nullptr) {
      const int status = TakeJobs(jobs);
      if (status != GoOn) return status;
    }
  }
  if (passwordFile != nullptr) {
    const int status = TakePasswordFile(passwordFile);
    if (status != GoOn) return status;
  }
  // The version is in the message table, so it waits for the image check.
  State.VersionOnly = version ? 1 : 0;
  return GoOn;
}

bool RefuseOptionsAfterSwitch() {
  const char* first = HostArgument(0);
  if (first == nullptr || (first[0] != '-' && first[0] != '/')) return false;
  for (int i = 1; i < HostArgumentCount(); ++i) {
    const char* word = HostArgument(i);
    if (word[0] == '-' && word[1] == '-') {
      ErrorLine("%s after the switch would become part of the folder; put the options first, "
                "as in --target DIR --overwrite",
                word);
      return true;
    }
  }
  return false;
}

bool CommandLineAsksAuto(const char* commandLine) {
  const char* p = commandLine;
  while (*p != '\0' && *p != '-' && *p != '/') ++p;
  if (*p == '\0') return false;
  ++p;
  auto upper = [](char c) { return char(c & 0xDF); };
  const char* autoWord = "AUTO";
  for (int i = 0; i < 4; ++i) {
    if (p[i] == '\0' || upper(p[i]) != autoWord[i]) return false;
  }
  return true;
}

int AskHostPassword() {
  if (!State.HostOptions || !State.Encrypted || State.PresetPassword) return GoOn;
  if (!State.TestOnly && !State.AutoMode) return GoOn;
  char prompt[PathBufferSize + 32];
  wsnprintf(prompt, sizeof prompt, "%s password: ", ProgramName());
  char line[PasswordLongest + 1];
  const int length = HostReadSecret(prompt, line, sizeof line);
  int status = GoOn;
  if (length == HostLineTooLong) {
    ErrorLine("the password typed is longer than 255 characters");
    status = StatusError;
  } else if (length == HostLineNotAnsi) {
    ErrorLine("the password typed holds characters this program cannot use");
    status = StatusError;
  } else if (length > 0 && !KeepPassword(line, uint16_t(length))) {
    ErrorLine("no memory for the password");
    status = StatusError;
  } else if (length > 0) {
    State.PresetPassword = 1;
  }
  // No terminal, or nothing typed: the run says that no password was given.
  WipeSecret(line, sizeof line);
  return status;
}

void ShowVersion() {
  char text[FormatBufferSize];
  CopyText(text, MessageText(MessageAbout), sizeof text);
  // The name and the version: the notice's lines up to its first empty line.
  for (char* p = text; *p != '\0'; ++p) {
    if (p[0] == '\n' && p[1] == '\n') {
      *p = '\0';
      break;
    }
  }
  HostWriteLine(HostOutput, text);
}

}  // namespace sfx
