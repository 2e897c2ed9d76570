// sfxpack's command line: packaging (files and folders, or an existing ZIP archive) and
// "sfxpack info FILE". Exit status 0 on success; 2 for a usage error (one line naming the
// problem and a hint); 1 for any other failure (one message on standard error, no output file).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Host.h"
#include "PeResources.h"
#include "SfxPack.h"

namespace {

const char Usage[] =
    "usage: sfxpack -o OUT [--stub STUB | -w] [--folder DIR] [--run CMD] [--message TEXT]\n"
    "               [--overwrite] [--auto] [--3d] [--long-names] [--no-crc] [--level N | --best]\n"
    "               [--jobs N] [--password-file FILE | --encrypt] [-q] (--zip ARCHIVE | PATH...)\n"
    "               [--icon FILE.ico] [--version-string KEY=VALUE]... [--file-version A.B.C.D]\n"
    "               [--product-version A.B.C.D] [--execution-level LEVEL]   (Windows stubs)\n"
    "       sfxpack info FILE\n"
    "       sfxpack --help | --version\n"
    "\n"
    "  -o OUT              the self-extracting file to write (made executable)\n"
    "  --stub STUB         the stub to use (default: the one built into sfxpack)\n"
    "  -w, --windows       the Windows stub built into sfxpack (a Windows self-extractor)\n"
    "  --folder DIR        default folder to unzip to\n"
    "  --run CMD           command to run in that folder when done unzipping\n"
    "  --message TEXT      message shown when the self-extractor starts\n"
    "  --overwrite         overwrite existing files without asking\n"
    "  --auto              unzip at once and close (the command line -NOAUTO turns it off)\n"
    "  --3d                use the 3-D controls library when there is one\n"
    "  --long-names        warn when the system has no long names (set by itself when a\n"
    "                      name does not fit 8.3)\n"
    "  --no-crc            leave the stub part unverified\n"
    "  --level N           deflate level 0-12 (0: store everything; 10-12: Zopfli, smallest\n"
    "                      and slowest; default 9)\n"
    "  --best              the smallest files: --level 12\n"
    "  --jobs N            compress on N threads (default: one per core; the file is the same)\n"
    "  --password-file F   encrypt with the password on the first line of F\n"
    "  --encrypt           encrypt, asking for the password on the terminal\n"
    "  --zip ARCHIVE       take the entries of an existing ZIP archive\n"
    "  -q, --quiet         no summary line and no progress\n"
    "  PATH...             files and folders to pack (a folder packs what it holds)\n"
    "Windows stubs only:\n"
    "  --icon FILE.ico     the icon: every image of the file (PNG images included)\n"
    "  --version-string KEY=VALUE  a version string: ProductName, FileDescription,\n"
    "                      CompanyName, LegalCopyright, OriginalFilename, InternalName,\n"
    "                      Comments (also LegalTrademarks, PrivateBuild, SpecialBuild)\n"
    "  --file-version V    the file version (1 to 4 numbers: A.B.C.D)\n"
    "  --product-version V the product version\n"
    "  --execution-level L asInvoker (default), highestAvailable or requireAdministrator\n";

// Exits instead of throwing, which keeps status 2 apart from the 1 that main returns for caught
// failures. The message may quote an argument, so it goes through Printable.
[[noreturn]] void UsageError(const std::string& message) {
  std::fprintf(stderr, "sfxpack: %s\nTry 'sfxpack --help'.\n", sfxpack::Printable(message).c_str());
  std::exit(2);
}

void PrintVersion() {
  std::printf("sfxpack %s\n", SFXPACK_VERSION);
  std::string stubs;
  for (const char* kind : {"linux", "windows"}) {
    if (!sfxpack::BuiltInStub(kind).empty()) stubs += std::string(stubs.empty() ? "" : ", ") + kind;
  }
  std::printf("built-in stubs: %s\n", stubs.empty() ? "none" : stubs.c_str());
  std::printf("levels: 0-9 (zlib)%s\n", sfxpack::HaveTopLevels() ? ", 10-12 (Zopfli)" : "");
}

constexpr int MaxJobs = 1024;

// A decimal number from low to high, or -1.
int Number(const std::string& text, int low, int high) {
  if (text.empty() || text.size() > 4) return -1;
  int n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n < low || n > high ? -1 : n;
}

sfxpack::Options ParseOptions(int argc, char** argv) {
  sfxpack::Options o;
  auto value = [&](int& i) -> std::string {
    if (i + 1 >= argc) UsageError(std::string(argv[i]) + " needs a value");
    return argv[++i];
  };
  bool endOfOptions = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (endOfOptions || a.empty() || a[0] != '-' || a == "-") {
      o.Paths.push_back(a);
    } else if (a == "--") {
      endOfOptions = true;
    } else if (a == "-o" || a == "--output") {
      o.Output = value(i);
    } else if (a == "--stub") {
      o.Stub = value(i);
    } else if (a == "-w" || a == "--windows") {
      o.WindowsStub = true;
    } else if (a == "--folder") {
      o.Folder = value(i);
    } else if (a == "--run") {
      o.Run = value(i);
    } else if (a == "--message") {
      o.Message = value(i);
    } else if (a == "--password-file") {
      o.PasswordFile = value(i);
    } else if (a == "--zip") {
      o.Zip = value(i);
    } else if (a == "--icon") {
      o.Resources.IconFile = value(i);
    } else if (a == "--version-string") {
      std::string pair = value(i);
      size_t equals = pair.find('=');
      std::string key = pair.substr(0, equals);
      if (equals == std::string::npos) UsageError("--version-string takes KEY=VALUE, not '" + pair + "'");
      if (!sfxpack::IsVersionStringKey(key)) UsageError("--version-string: unknown key '" + key + "'");
      o.Resources.VersionStrings.emplace_back(key, pair.substr(equals + 1));
    } else if (a == "--file-version" || a == "--product-version") {
      std::string v = value(i), normal = sfxpack::NormalizedVersion(v);
      if (normal.empty()) UsageError(a + " takes A.B.C.D (numbers up to 65535), not '" + v + "'");
      (a == "--file-version" ? o.Resources.FileVersion : o.Resources.ProductVersion) = normal;
    } else if (a == "--execution-level") {
      std::string v = value(i);
      if (!sfxpack::IsExecutionLevel(v)) {
        UsageError("--execution-level takes asInvoker, highestAvailable or requireAdministrator, not '" + v + "'");
      }
      o.Resources.ExecutionLevel = v;
    } else if (a == "--level") {
      std::string n = value(i);
      o.Level = Number(n, 0, sfxpack::TopLevel);
      if (o.Level < 0) UsageError("--level takes 0 to 12, not '" + n + "'");
    } else if (a == "--best") {
      o.Level = sfxpack::TopLevel;
    } else if (a == "--jobs") {
      std::string n = value(i);
      o.Jobs = Number(n, 1, MaxJobs);
      if (o.Jobs < 0) UsageError("--jobs takes 1 to " + std::to_string(MaxJobs) + ", not '" + n + "'");
    } else if (a == "--overwrite") {
      o.Overwrite = true;
    } else if (a == "--auto") {
      o.Auto = true;
    } else if (a == "--3d") {
      o.Use3d = true;
    } else if (a == "--long-names") {
      o.LongNames = true;
    } else if (a == "--no-crc") {
      o.NoCrc = true;
    } else if (a == "--encrypt") {
      o.Encrypt = true;
    } else if (a == "-q" || a == "--quiet") {
      o.Quiet = true;
    } else if (a == "-h" || a == "--help") {
      std::fputs(Usage, stdout);
      std::exit(0);
    } else if (a == "--version") {
      PrintVersion();
      std::exit(0);
    } else {
      UsageError("unknown option " + a);
    }
  }
  if (o.Output.empty()) UsageError("-o OUT is required");
  // Nothing expands '~' in the stub: it would make a folder of that name.
  if (!o.Folder.empty() && o.Folder[0] == '~') {
    UsageError("--folder " + o.Folder + ": '~' is not expanded here; give a full path, such as C:\\Users\\me\\app");
  }
  if (o.Encrypt && !o.PasswordFile.empty()) UsageError("give --encrypt or --password-file, not both");
  if (o.WindowsStub && !o.Stub.empty()) UsageError("give --stub or -w, not both");
  if (o.Resources.Any() && !o.WindowsStub && o.Stub.empty()) {
    UsageError("--icon and the version options are for a Windows stub: add -w");
  }
  if (!o.Zip.empty() && !o.Paths.empty()) UsageError("give --zip or paths, not both");
  if (o.Zip.empty() && o.Paths.empty()) UsageError("nothing to pack: give --zip or paths");
  if (o.Level > sfxpack::ZlibTopLevel && !sfxpack::HaveTopLevels()) {
    sfxpack::Fail("--level " + std::to_string(o.Level) +
                  " needs the Zopfli encoder, which this sfxpack was built without");
  }
  return o;
}

}  // namespace

static int RunSfxpack(int argc, char** argv) {
  try {
    if (argc >= 2 && std::strcmp(argv[1], "info") == 0) {
      if (argc == 3 && (std::strcmp(argv[2], "--help") == 0 || std::strcmp(argv[2], "-h") == 0)) {
        std::fputs(Usage, stdout);
        return 0;
      }
      if (argc != 3) UsageError("info takes one file");
      return sfxpack::Describe(argv[2]);
    }
    return sfxpack::Pack(ParseOptions(argc, argv));
  } catch (const sfxpack::Failure& failure) {
    std::fprintf(stderr, "sfxpack: %s\n", sfxpack::Printable(failure.what()).c_str());
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "sfxpack: out of memory\n");
  }
  return 1;
}

#ifdef _WIN32
// Windows: the arguments come as UTF-16 (and stay Unicode whatever the code pages).
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> arguments = sfxpack::StartOnWindows(argc, argv);
  std::vector<char*> pointers;
  for (std::string& a : arguments) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  return RunSfxpack(argc, pointers.data());
}
#else
int main(int argc, char** argv) { return RunSfxpack(argc, argv); }
#endif
