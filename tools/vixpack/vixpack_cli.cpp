/*
 * Parses the vixpack command line and runs its commands against packages, bare projects and
 * application bundles. RunVixpack pulls out --help and --key wherever they stand, then hands the
 * remaining words to the Cmd function named by the first word. Each Cmd function walks its
 * arguments through TArgs and calls the package writer, the unpacker, or the show, sound, text and
 * slide helpers. A bad command line is thrown as TUsageError and becomes exit code 2 with a hint;
 * any other standard exception becomes exit 1 with its message.
 */
#include "vixpack_cli.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <set>

#include <fcntl.h>
#include <unistd.h>

#include "base/exceptions.h"
#include "base/stream.h"
#include "base/strings.h"
#include "package/package_writer.h"
#include "package/show_locator.h"
#include "package/unpack_struc.h"
#include "package/vix_unpack.h"
#include "project/ini_file.h"
#include "extract_all.h"
#include "project_pack.h"
#include "music_info.h"
#include "show_commands.h"
#include "sound_decode.h"
#include "slide_command.h"
#include "text_commands.h"

namespace vix {

// Printed whole on standard output when --help or -h appears among the arguments, before any
// command runs.
const char kVixpackUsage[] =
    "Usage: vixpack [--key KEY] COMMAND ...\n"
    "\n"
    "Commands:\n"
    "  create -o OUT [--append PLAYER] [--version TEXT] [--method stored|deflate|scramble]\n"
    "         [--dir DIR] [NAME=FILE ...]\n"
    "      Write a show package. --dir adds every file under DIR under its relative path\n"
    "      written with backslashes; NAME=FILE adds FILE under exactly NAME (split at the\n"
    "      first '='). With --append, OUT is PLAYER followed by the package and keeps\n"
    "      PLAYER's permission bits; otherwise OUT is a separate package file.\n"
    "      --method applies to the entries named after it (default deflate).\n"
    "  create -o OUT [--append PLAYER] [--version TEXT] [--allow-missing] PROJECT.vix\n"
    "  create --list [--allow-missing] PROJECT.vix\n"
    "      Pack a bare project by its references: PROJECT.vix (stored as 'Project.vix',\n"
    "      byte for byte) and every file it names (pictures, backgrounds, logo, music and\n"
    "      slide sounds, videos, button themes, navigation-bar skin), found in the\n"
    "      project's folder as the player finds them and stored under the project's names.\n"
    "      JPEG, Ogg, MP3 and video are stored, the rest deflated. A reference that is\n"
    "      missing or leaves the folder is listed, then 'missing: N', and nothing is\n"
    "      written (exit 1) unless --allow-missing. --list prints NAME<TAB>FILE per entry\n"
    "      and writes nothing.\n"
    "  list PKG\n"
    "      One line per entry: method, stored size, file position, name (TAB-separated).\n"
    "  extract PKG NAME [-o FILE]\n"
    "      The entry's unpacked bytes to FILE or standard output.\n"
    "  extract PKG --all -o DIR [--force]\n"
    "      Every entry into DIR as a bare project: a Windows name becomes a relative path\n"
    "      (drive letter and server dropped, '\\' as '/'); names with '..', absolute paths\n"
    "      and reserved device names are refused and listed; nothing is written outside DIR;\n"
    "      existing files are kept unless --force. Prints NAME<TAB>PATH per file written.\n"
    "  extract PKG NAME --decode [--level N] -o OUT.png\n"
    "      Decode the picture entry (JPEG, BMP, KYGF) at mip level N (default 0) to PNG.\n"
    "  extract PKG NAME --decode [--from MS] [--mix] -o OUT.wav\n"
    "      Decode the sound entry (WAV, MS-ADPCM, MP3, Ogg Vorbis) to a 16-bit PCM WAV,\n"
    "      from MS milliseconds on when given.\n"
    "  decode FILE [--level N] -o OUT.png\n"
    "  decode FILE [--from MS] [--mix] -o OUT.wav\n"
    "      The same for a picture or sound file on disk (the file's bytes tell which).\n"
    "  info [--slides|--music] PKG|PROJECT.vix|BUNDLE.app\n"
    "      Facts about the package as 'key: value' lines. A bare project gives\n"
    "      'format: project', an application bundle 'format: bundle' and its package.\n"
    "      Then 'slides' and 'length_ms' of the show; with --slides one 'slide' line per\n"
    "      slide: index, start, end, incoming transition (ms), effect class, effect type,\n"
    "      end action (none, pause, loop).\n"
    "      With --music, the show's music instead, one tab-separated line each: the\n"
    "      background list (index, start, length, name), each slide's sound (slide,\n"
    "      length, name) and personal lists; a composite sound is followed by its items\n"
    "      (index, time line, begin, duration, file, envelope keys time:level).\n"
    "  text --font NAME [--style STYLE] TEXT -o OUT.png\n"
    "      Draw TEXT (lines joined by '^&') in the installed font for NAME at 72 points,\n"
    "      black on transparent, centred, as the player draws texts without package\n"
    "      glyphs. STYLE: words of Bold,Italic,Underline,StrikeOut. Prints one line per\n"
    "      font used, 'font: NAME -> FAMILY (FILE) KIND' (KIND: installed, alias,\n"
    "      substitute, fallback, or none for characters no font shows), then 'size: W x H'.\n"
    "  slide SHOW N [--at MS] -o OUT.png\n"
    "      Slide N (from 1) drawn MS milliseconds after its start (default 0) at the\n"
    "      show's own screen size with the software drawer, written as PNG; prints\n"
    "      'size: W x H'.\n"
    "  check SHOW\n"
    "      Every picture a slide object asks for that cannot be opened, then every button\n"
    "      theme file (btn.ini, part pictures), then the logo and the navigation skin with\n"
    "      the pictures its bar uses that cannot, one per line, then 'missing: N'.\n"
    "      Exit code 0 when nothing is missing, 1 otherwise.\n"
    "\n"
    "Options:\n"
    "  --key KEY   scramble key for method 'scramble' (default: $VIXPLAY_SCRAMBLE_KEY, else\n"
    "              the built-in key). Scrambling hides bytes from a casual look; it is not\n"
    "              protection.\n"
    "  --help      this text\n"
    "\n"
    "Exit codes: 0 success, 1 failure, 2 usage error.\n";

namespace {

// Thrown for a malformed command line. Only RunVixpack catches it, prefixing "vixpack: " and
// returning 2, so the text must read as a complete message after that prefix.
struct TUsageError {
    std::string text;
};

// A cursor over the command words that keeps a reference to the vector, so the vector must outlive
// it (RunVixpack's rest does). Peek and Take expect Done() to be false, while Value is the checked
// form that turns a missing option value into a usage error.
class TArgs {
public:
    explicit TArgs(const std::vector<std::string>& a) : m_args(a) {}
    bool Done() const { return m_next >= m_args.size(); }
    const std::string& Peek() const { return m_args[m_next]; }
    std::string Take() { return m_args[m_next++]; }
    std::string Value(const std::string& option) {
        if (Done()) throw TUsageError{option + " needs a value"};
        return Take();
    }

private:
    const std::vector<std::string>& m_args;
    size_t m_next = 0;
};

std::string U8(const std::u16string& s) {
    return ToUtf8(s);
}

// Opens a package or reports why not (the player's own texts).
bool OpenPackage(TVixUnpack& unpack, std::ostream& err) {
    // An open package is returned as is. Otherwise the unpacker's own error text, or the generic
    // no-package text when it gives none, is printed with the file name.
    if (unpack.IsOpen()) return true;
    std::u16string text = unpack.ErrorText();
    if (text.empty()) text = kNoPackageText;
    err << U8(text) << ": " << unpack.FileName() << "\n";
    return false;
}

// Entry names in directory order, once each ("$protection$" is not an entry).
std::vector<std::u16string> EntryNames(const TVixUnpack& unpack) {
    std::vector<std::u16string> names;
    std::set<std::u16string> seen;
    // Section names that differ only in letter case are kept once, in the first spelling met. A
    // name FindEntry does not accept is left out, so list, info and extract --all all see the same
    // set.
    for (const std::u16string& s : unpack.Directory()->SectionNames()) {
        if (SameTextIgnoreCase(s, kProtectionSection)) continue;
        if (!seen.insert(FoldCase(s)).second) continue;
        TVixUnpack::TEntryInfo info;
        if (unpack.FindEntry(s, info)) names.push_back(s);
    }
    return names;
}

TPackMethod ParseMethod(const std::string& m) {
    if (m == "stored") return TPackMethod::Stored;
    if (m == "deflate") return TPackMethod::Deflated;
    if (m == "scramble") return TPackMethod::Scrambled;
    throw TUsageError{"unknown method: " + m};
}

// ext must be given in lower case, since only the tail of the name is lowered. Trailing slashes
// are dropped first, so "Show.app/" matches ".app"; the name must be longer than ext, so ".vix"
// alone does not match.
bool HasExtension(const std::string& name, std::string_view ext) {
    std::string n = name;
    while (n.size() > 1 && n.back() == '/') n.pop_back();
    return n.size() > ext.size() && AsciiLower(n.substr(n.size() - ext.size())) == ext;
}

// The project form of create: the project and every file it refers to.
int CreateFromProject(const std::string& project, const std::string& output,
                      const std::string& player, const std::string* version, bool allowMissing,
                      bool listOnly, const std::string& key, std::ostream& out, std::ostream& err) {
    // Only the real create needs an output file; --list writes nothing.
    if (output.empty() && !listOnly) throw TUsageError{"create needs -o OUT"};
    const TProjectPackPlan plan = PlanProjectPackage(project);
    for (const std::string& w : plan.warnings) err << "warning: " << w << "\n";
    for (const TPackRef& p : plan.problems) err << p.kind << ": " << p.name << ": " << p.why << "\n";
    if (!plan.problems.empty()) err << "missing: " << plan.problems.size() << "\n";
    // Problems are printed before either form runs; with --allow-missing they still print but no
    // longer change the exit code.
    const int rc = plan.problems.empty() || allowMissing ? 0 : 1;
    // The list prints even when references are missing, with the project first under the entry
    // name the player looks for.
    if (listOnly) {
        out << U8(kProjectEntryName) << '\t' << plan.projectPath << '\n';
        for (const TPackRef& f : plan.files) out << f.name << '\t' << f.path << '\n';
        return rc;
    }
    // Nothing is written when references are missing and --allow-missing was not given.
    if (rc != 0) return rc;
    // Progress only for a person watching: never into a pipe or a log.
    const bool progress = &err == &std::cerr && isatty(STDERR_FILENO);
    TPackageWriter writer(output, key);
    if (version) writer.SetVersion(*version);
    if (!player.empty()) writer.AppendProgram(player);
    // The project's own bytes, whatever its file is called: the player looks for this name.
    writer.AddFile(U8(kProjectEntryName), plan.projectPath, TPackMethod::Deflated);
    size_t done = 0;
    for (const TPackRef& f : plan.files) {
        // StoreUncompressed picks stored or deflated from each file's name, while the project
        // entry above is always deflated.
        writer.AddFile(f.name, f.path,
                       StoreUncompressed(f.name) ? TPackMethod::Stored : TPackMethod::Deflated);
        // "\r" rewrites the same terminal line, for example "vixpack: 3/40", and the newline
        // printed after Finish ends it.
        if (progress) err << "\rvixpack: " << ++done << "/" << plan.files.size() << std::flush;
    }
    // With --append the package follows the player program in OUT; without it OUT is a separate
    // package file.
    writer.Finish(player.empty() ? TPackageForm::Separate : TPackageForm::Appended);
    if (progress) err << "\n";
    return 0;
}

// The arguments are read in one pass and their order matters. --method changes the method only for
// --dir and NAME=FILE items that come after it, and each --dir lists its folder at the moment it
// is met.
int CmdCreate(TArgs& a, const std::string& key, std::ostream& out, std::ostream& err) {
    std::string output, player, version;
    // This flag tells an empty --version value apart from none given; only a given version is
    // passed on, even when it is empty.
    bool haveVersion = false;
    TPackMethod method = TPackMethod::Deflated;
    struct TItem {
        std::string name, path;
        TPackMethod method;
    };
    std::vector<TItem> items;
    std::string project;
    bool allowMissing = false, listOnly = false;
    while (!a.Done()) {
        std::string arg = a.Take();
        if (arg == "-o") {
            output = a.Value(arg);
        } else if (arg == "--append") {
            player = a.Value(arg);
        } else if (arg == "--version") {
            version = a.Value(arg);
            haveVersion = true;
        } else if (arg == "--method") {
            method = ParseMethod(a.Value(arg));
        } else if (arg == "--dir") {
            namespace fs = std::filesystem;
            fs::path dir = a.Value(arg);
            if (!fs::is_directory(dir)) throw TUsageError{"not a folder: " + dir.string()};
            std::vector<TItem> found;
            // Only regular files are taken, named relative to DIR with '\' separators:
            // DIR/pics/a.jpg becomes "pics\a.jpg".
            for (const auto& e : fs::recursive_directory_iterator(dir)) {
                if (!e.is_regular_file()) continue;
                std::string rel = e.path().lexically_relative(dir).generic_string();
                std::replace(rel.begin(), rel.end(), '/', '\\');
                found.push_back({rel, e.path().string(), method});
            }
            // Directory order is not stable across file systems; names are.
            std::sort(found.begin(), found.end(),
                      [](const TItem& x, const TItem& y) { return x.name < y.name; });
            items.insert(items.end(), found.begin(), found.end());
        } else if (arg == "--allow-missing") {
            allowMissing = true;
        } else if (arg == "--list") {
            listOnly = true;
        } else if (arg.size() > 1 && arg[0] == '-' && arg.find('=') == std::string::npos) {
            throw TUsageError{"unknown option: " + arg};
        } else if (arg.find('=') == std::string::npos && HasExtension(arg, ".vix")) {
            if (!project.empty()) throw TUsageError{"create takes one project"};
            project = arg;
        } else {
            size_t eq = arg.find('=');
            // The split is at the first '=', so FILE may contain '=' but NAME may not; "=f", "n="
            // and a word with no '=' are rejected.
            if (eq == std::string::npos || eq == 0 || eq + 1 == arg.size())
                throw TUsageError{"expected NAME=FILE: " + arg};
            items.push_back({arg.substr(0, eq), arg.substr(eq + 1), method});
        }
    }
    // The project form and the explicit file form exclude each other, and --allow-missing and
    // --list belong to the project form only.
    if (!project.empty()) {
        if (!items.empty()) throw TUsageError{"create takes a project or files, not both"};
        return CreateFromProject(project, output, player, haveVersion ? &version : nullptr,
                                 allowMissing, listOnly, key, out, err);
    }
    if (allowMissing || listOnly) throw TUsageError{"--allow-missing and --list go with a project"};
    if (output.empty()) throw TUsageError{"create needs -o OUT"};
    TPackageWriter writer(output, key);
    if (haveVersion) writer.SetVersion(version);
    if (!player.empty()) writer.AppendProgram(player);
    // Items are added in the order they were named, and the items of one --dir are sorted by name
    // among themselves.
    for (const TItem& it : items) writer.AddFile(it.name, it.path, it.method);
    writer.Finish(player.empty() ? TPackageForm::Separate : TPackageForm::Appended);
    return 0;
}

int CmdList(TArgs& a, const std::string& key, std::ostream& out, std::ostream& err) {
    if (a.Done()) throw TUsageError{"list needs PKG"};
    TVixUnpack unpack(a.Take(), key);
    if (!a.Done()) throw TUsageError{"unexpected argument: " + a.Peek()};
    if (!OpenPackage(unpack, err)) return 1;
    for (const std::u16string& name : EntryNames(unpack)) {
        TVixUnpack::TEntryInfo info;
        // The result is not checked, because EntryNames only returns names FindEntry accepts.
        unpack.FindEntry(name, info);
        out << PackMethodName(info.method) << '\t' << info.size << '\t' << info.position << '\t'
            << U8(name) << '\n';
    }
    return 0;
}

// Only whole numbers 0..16 are accepted; anything else, text included, is a usage error.
int ParseLevel(const std::string& v) {
    auto n = ParseInt64(std::string_view(v));
    if (!n || *n < 0 || *n > 16) throw TUsageError{"--level takes a number from 0 to 16"};
    return int(*n);
}

// The result is never negative, so CmdExtract and CmdDecode use -1 to mean that --from was not
// given.
double ParseMs(const std::string& v) {
    auto n = ParseInt64(std::string_view(v));
    if (!n || *n < 0 || *n > 86400000) throw TUsageError{"--from takes milliseconds from 0 to 86400000"};
    return double(*n);
}

// Every entry into a folder, as a bare project that plays from there.
int ExtractAll(const std::string& package, const std::string& dir, bool force,
               const std::string& key, std::ostream& out, std::ostream& err) {
    TVixUnpack unpack(package, key);
    if (!OpenPackage(unpack, err)) return 1;
    std::error_code ec;
    // A failure here is not reported by itself; the open below then fails and reports the folder.
    std::filesystem::create_directories(dir, ec);
    // Every entry is written relative to this descriptor through WriteBelow, so all writes go into
    // the folder opened here.
    const int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        err << "vixpack: cannot open the folder " << dir << "\n";
        return 1;
    }
    int refused = 0;
    std::map<std::string, std::string> taken;  // path -> the entry written there
    for (const std::u16string& name : EntryNames(unpack)) {
        std::string why;
        // An empty path means the entry name cannot become a relative path; why holds the reason,
        // and the entry is refused.
        const std::string rel = ExtractPath(name, why);
        if (rel.empty()) {
            err << "refused: " << U8(name) << ": " << why << "\n";
            ++refused;
            continue;
        }
        // When two entries reach the same path, the first keeps it and later ones are refused.
        if (auto it = taken.find(rel); it != taken.end()) {
            err << "refused: " << U8(name) << ": the same path as " << it->second << "\n";
            ++refused;
            continue;
        }
        OwnPtr<TStream> entry;
        try {
            // A throwing open is treated like a null one: the entry is refused as unreadable and
            // the loop goes on.
            entry = unpack.OpenEntry(name);
        } catch (const std::exception&) {
        }
        if (!entry) {
            err << "refused: " << U8(name) << ": the entry cannot be read\n";
            ++refused;
            continue;
        }
        // The path is claimed before writing, so an entry whose write fails still blocks later
        // entries with the same path.
        taken.emplace(rel, U8(name));
        try {
            switch (WriteBelow(dirFd, rel, *entry, force, why)) {
                case TExtractResult::Written: out << U8(name) << '\t' << rel << '\n'; break;
                // An existing file kept without --force is reported but not counted as refused, so
                // it does not change the exit code.
                case TExtractResult::Kept: err << rel << ": " << why << "\n"; break;
                case TExtractResult::Refused:
                    err << "refused: " << U8(name) << ": " << rel << ": " << why << "\n";
                    ++refused;
                    break;
            }
        } catch (const std::exception& e) {
            err << "refused: " << U8(name) << ": " << e.what() << "\n";
            ++refused;
        }
    }
    close(dirFd);
    // Any refusal makes the whole extraction return 1, even though every other entry was still
    // written.
    if (refused > 0) err << "refused: " << refused << "\n";
    return refused == 0 ? 0 : 1;
}

int CmdExtract(TArgs& a, const std::string& key, std::ostream& out, std::ostream& err) {
    std::vector<std::string> pos;
    std::string file;
    bool decode = false, all = false, force = false, mix = false;
    int level = 0;
    double fromMs = -1;
    // Words that are not known options, unknown dashed words included, become positionals; the
    // count checks below reject extras.
    while (!a.Done()) {
        std::string arg = a.Take();
        if (arg == "-o")
            file = a.Value(arg);
        else if (arg == "--from")
            fromMs = ParseMs(a.Value(arg));
        else if (arg == "--mix")
            mix = true;
        else if (arg == "--decode")
            decode = true;
        else if (arg == "--level")
            level = ParseLevel(a.Value(arg));
        else if (arg == "--all")
            all = true;
        else if (arg == "--force")
            force = true;
        else
            pos.push_back(arg);
    }
    // With --all, -o names the target folder and exactly one positional, the package, is allowed.
    if (all) {
        if (decode || pos.size() != 1 || file.empty())
            throw TUsageError{"extract --all needs PKG and -o DIR"};
        return ExtractAll(pos[0], file, force, key, out, err);
    }
    if (force) throw TUsageError{"--force goes with --all"};
    if (decode && file.empty()) throw TUsageError{"extract --decode needs -o OUT.png or OUT.wav"};
    if (fromMs >= 0 && !decode) throw TUsageError{"--from goes with --decode"};
    if (mix && !decode) throw TUsageError{"--mix goes with --decode"};
    if (pos.size() != 2) throw TUsageError{"extract needs PKG and NAME"};
    TVixUnpack unpack(pos[0], key);
    if (!OpenPackage(unpack, err)) return 1;
    std::u16string name = FromUtf8(pos[1]);
    TVixUnpack::TEntryInfo info;
    if (!unpack.FindEntry(name, info)) {
        err << "entry not found: " << pos[1] << "\n";
        return 1;
    }
    if (decode) {
        OwnPtr<TStream> entry = unpack.OpenEntry(name);
        if (!entry) {
            err << "entry cannot be read: " << pos[1] << "\n";
            return 1;
        }
        // The probe decides between sound and picture, so --from and --mix can only be rejected
        // once the entry proves not to be a sound.
        if (IsSound(*entry, name)) return DecodeSoundToWav(*entry, name, fromMs, mix, file, err);
        if (fromMs >= 0) throw TUsageError{"--from goes with a sound"};
        if (mix) throw TUsageError{"--mix goes with a sound"};
        // The probe may leave the stream anywhere, so the picture decoder starts again from the
        // first byte.
        entry->SetPosition(0);
        return DecodeToPng(*entry, name, level, file, err);
    }
    try {
        OwnPtr<TStream> entry = unpack.OpenEntry(name);
        OwnPtr<TFileStream> dest;
        if (!file.empty()) dest = MakeOwn<TFileStream>(file, TFileMode::Create);
        // Plain extraction copies in 64 KiB pieces to the -o file, or to out when no -o is given;
        // a read of 0 or less ends the copy.
        std::vector<char> buf(1 << 16);
        for (;;) {
            int32_t got = entry->Read(buf.data(), int32_t(buf.size()));
            if (got <= 0) break;
            if (dest)
                dest->WriteBuffer(buf.data(), size_t(got));
            else
                out.write(buf.data(), got);
        }
        // A failed flush of out becomes exit 1 here, while file writes report failures through
        // exceptions caught below.
        if (!dest && !out.flush()) {
            err << "cannot write the entry to standard output\n";
            return 1;
        }
    } catch (const std::exception& e) {
        err << "vixpack: " << pos[1] << ": " << e.what() << "\n";
        return 1;
    }
    return 0;
}

// A bare project: the project text is read as the player reads it, with its media beside it.
// The show's time line after the container lines (nothing when the project does not load).
void PrintSlideLines(const std::string& name, bool perSlide, std::ostream& out, std::ostream& err) {
    OwnPtr<TVixShowLocator> show = OpenShowForTools(name, err);
    // Without a show or a project nothing more prints. OpenShowForTools writes its own reason to
    // err, and CmdInfo still returns 0.
    if (!show || !show->Project()) return;
    for (const auto& [k, v] : SlideSummaryLines(*show->Project(), perSlide))
        out << k << ": " << v << '\n';
}

int InfoProject(const std::string& file, bool perSlide, std::ostream& out, std::ostream& err) {
    // A project file that does not load gives the player's can't-load text and exit 1.
    OwnPtr<TVixShowLocator> l = LocateProjectFile(file);
    if (!l) {
        err << U8(kCantLoadVixText) << ": " << file << "\n";
        return 1;
    }
    out << "format: project\n"
        << "version: " << U8(l->Version()) << '\n'
        << "base folder: " << l->Accessor()->BaseFolder() << '\n';
    // Version and base folder print even when no project text loaded; the time line follows only
    // when one did.
    if (l->Project())
        for (const auto& [k, v] : SlideSummaryLines(*l->Project(), perSlide))
            out << k << ": " << v << '\n';
    return 0;
}

int CmdInfo(TArgs& a, const std::string& key, std::ostream& out, std::ostream& err) {
    bool perSlide = false, music = false;
    std::string name;
    while (!a.Done()) {
        const std::string arg = a.Take();
        if (arg == "--slides")
            perSlide = true;
        else if (arg == "--music")
            music = true;
        else if (name.empty())
            name = arg;
        else
            throw TUsageError{"unexpected argument: " + arg};
    }
    if (name.empty()) throw TUsageError{"info needs PKG"};
    // --music replaces the whole report and ignores --slides; it returns 1 when the show or its
    // project cannot be had.
    if (music) {
        OwnPtr<TVixShowLocator> show = OpenShowForTools(name, err);
        if (!show || !show->Project()) return 1;
        PrintMusicLines(*show->Project(), out);
        return 0;
    }
    // The form is chosen by name: ".vix" is a bare project, ".app" a bundle, and anything else a
    // package file.
    if (HasExtension(name, ".vix")) return InfoProject(name, perSlide, out, err);
    const bool bundle = HasExtension(name, ".app");
    const std::string file = bundle ? ResolveBundleFile(name) : name;
    // A result equal to the bundle name is taken as meaning the bundle holds no package file.
    if (bundle && file == name) {
        err << "no Contents/Resources/slideshow.dat in the bundle: " << name << "\n";
        return 1;
    }
    TVixUnpack unpack(file, key);
    if (!OpenPackage(unpack, err)) return 1;
    auto lines = PackageInfoLines(unpack);
    if (bundle) {
        // PackageInfoLines puts "format" first. A bundle rewrites that value and inserts its
        // package path as the second line.
        lines.front().second = "bundle";
        lines.insert(lines.begin() + 1, {"package", file});
    }
    for (const auto& [k, v] : lines) out << k << ": " << v << '\n';
    // The exit code is 0 once the package lines have printed, whether or not the time line
    // follows.
    PrintSlideLines(file, perSlide, out, err);
    return 0;
}

int CmdDecode(TArgs& a, std::ostream& err) {
    std::string input, file;
    int level = 0;
    double fromMs = -1;
    bool mix = false;
    while (!a.Done()) {
        std::string arg = a.Take();
        if (arg == "-o")
            file = a.Value(arg);
        else if (arg == "--from")
            fromMs = ParseMs(a.Value(arg));
        else if (arg == "--mix")
            mix = true;
        else if (arg == "--level")
            level = ParseLevel(a.Value(arg));
        else if (input.empty())
            input = arg;
        else
            throw TUsageError{"unexpected argument: " + arg};
    }
    if (input.empty() || file.empty()) throw TUsageError{"decode needs FILE and -o OUT.png"};
    // The file's bytes choose the decoder: a successful sound probe sends it to the WAV writer,
    // otherwise it is rewound and decoded as a picture at the given level.
    TFileStream in(input, TFileMode::OpenRead);
    const std::u16string name = FromUtf8(input);
    if (IsSound(in, name)) return DecodeSoundToWav(in, name, fromMs, mix, file, err);
    if (fromMs >= 0) throw TUsageError{"--from goes with a sound"};
    if (mix) throw TUsageError{"--mix goes with a sound"};
    in.SetPosition(0);
    return DecodeToPng(in, name, level, file, err);
}

int CmdText(TArgs& a, std::ostream& out, std::ostream& err) {
    std::string font, style, text, file, slide;
    // --font or --style selects the font form; without either, the single positional word names a
    // show rather than a text to draw.
    bool haveText = false, fontForm = false;
    while (!a.Done()) {
        std::string arg = a.Take();
        if (arg == "-o")
            file = a.Value(arg);
        else if (arg == "--font")
            font = a.Value(arg), fontForm = true;
        else if (arg == "--style")
            style = a.Value(arg), fontForm = true;
        else if (arg == "--slide")
            slide = a.Value(arg);
        else if (!haveText)
            text = arg, haveText = true;
        else
            throw TUsageError{"unexpected argument: " + arg};
    }
    if (fontForm) {
        // --slide only has meaning for a show, so it cannot be mixed with --font or --style.
        if (!slide.empty()) throw TUsageError{"--slide goes with a show"};
        if (font.empty() || !haveText || file.empty())
            throw TUsageError{"text needs --font NAME, TEXT and -o OUT.png"};
        return DrawTextWithFont(font, style, text, file, out, err);
    }
    if (!haveText) throw TUsageError{"text needs SHOW, or --font NAME, TEXT and -o OUT.png"};
    // 0 tells ShowTexts to list every slide.
    int slideNumber = 0;
    if (!slide.empty()) {
        std::optional<int64_t> n = ParseInt64(slide);
        if (!n || *n < 1 || *n > 1000000) throw TUsageError{"--slide takes a slide number from 1"};
        slideNumber = int(*n);
    }
    OwnPtr<TVixShowLocator> show = OpenShowForTools(text, err);
    if (!show) return 1;
    if (!show->Project()) {
        err << U8(kCantLoadVixText) << ": " << text << "\n";
        return 1;
    }
    // In the show form -o is a folder for the text pictures and may be left out, in which case
    // nothing is written.
    return ShowTexts(*show, slideNumber, file, out, err);
}

int CmdPicture(TArgs& a, std::ostream& out, std::ostream& err) {
    std::vector<std::string> pos;
    std::string file;
    while (!a.Done()) {
        std::string arg = a.Take();
        if (arg == "-o")
            file = a.Value(arg);
        else
            pos.push_back(arg);
    }
    // Unknown dashed words count as positionals, so they are caught by this count check.
    if (pos.size() != 2 || file.empty()) throw TUsageError{"picture needs SHOW, NAME and -o OUT.png"};
    OwnPtr<TVixShowLocator> show = OpenShowForTools(pos[0], err);
    if (!show) return 1;
    return ShowPicture(*show, FromUtf8(pos[1]), file, out, err);
}

int CmdSlide(TArgs& a, std::ostream& out, std::ostream& err) {
    std::vector<std::string> pos;
    std::string file, at;
    while (!a.Done()) {
        std::string arg = a.Take();
        if (arg == "-o")
            file = a.Value(arg);
        else if (arg == "--at")
            at = a.Value(arg);
        else
            pos.push_back(arg);
    }
    if (pos.size() != 2 || file.empty()) throw TUsageError{"slide needs SHOW, N and -o OUT.png"};
    // Slide numbers start at 1, and DrawShowSlide checks the upper end against the show itself.
    std::optional<int64_t> n = ParseInt64(pos[1]);
    if (!n || *n < 1 || *n > 1000000) throw TUsageError{"slide takes a slide number from 1"};
    double atMs = 0;
    if (!at.empty()) {
        std::optional<int64_t> ms = ParseInt64(at);
        // A time past the slide's end is passed on unchanged.
        if (!ms || *ms < 0 || *ms > 1000000000) throw TUsageError{"--at takes milliseconds from 0"};
        atMs = double(*ms);
    }
    OwnPtr<TVixShowLocator> show = OpenShowForTools(pos[0], err);
    if (!show) return 1;
    return DrawShowSlide(*show, int(*n), atMs, file, out, err);
}

int CmdCheck(TArgs& a, std::ostream& out, std::ostream& err) {
    if (a.Done()) throw TUsageError{"check needs SHOW"};
    const std::string name = a.Take();
    if (!a.Done()) throw TUsageError{"unexpected argument: " + a.Peek()};
    OwnPtr<TVixShowLocator> show = OpenShowForTools(name, err);
    if (!show) return 1;
    if (!show->Project()) {
        err << U8(kCantLoadVixText) << ": " << name << "\n";
        return 1;
    }
    // The exit code is CheckShow's: 0 when nothing is missing, 1 otherwise.
    return CheckShow(*show, out);
}

}  // namespace

// The keys come in a fixed order with "format" first, which CmdInfo relies on for bundles.
// "entries" counts the names EntryNames gives, once each regardless of letter case.
std::vector<std::pair<std::string, std::string>> PackageInfoLines(const TVixUnpack& unpack) {
    std::vector<std::pair<std::string, std::string>> lines;
    lines.emplace_back("format", unpack.Form() == TPackageForm::Appended ? "appended" : "separate");
    lines.emplace_back("version", U8(unpack.PackageVersion()));
    lines.emplace_back("entries", std::to_string(EntryNames(unpack).size()));
    lines.emplace_back("relocation", std::to_string(unpack.RelocationDelta()));
    lines.emplace_back("package start", std::to_string(unpack.PackageStart()));
    lines.emplace_back("directory position", std::to_string(unpack.DirectoryPosition()));
    return lines;
}

int RunVixpack(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    try {
        std::vector<std::string> rest;
        // The default key comes from ScrambleKey. A --key anywhere on the line overrides it, and
        // the last one wins.
        std::string key = ScrambleKey();
        for (size_t i = 0; i < args.size(); ++i) {
            // --help or -h standing as its own word anywhere, even after a command, prints the
            // usage and returns 0 without running anything, unless it was taken as the value of
            // --key.
            if (args[i] == "--help" || args[i] == "-h") {
                out << kVixpackUsage;
                return 0;
            }
            if (args[i] == "--key") {
                if (i + 1 >= args.size()) throw TUsageError{"--key needs a value"};
                key = args[++i];
                if (key.empty()) throw TUsageError{"--key needs a non-empty value"};
            } else {
                rest.push_back(args[i]);
            }
        }
        if (rest.empty()) throw TUsageError{"no command"};
        // The global options are already removed, so the first remaining word is the command.
        TArgs a(rest);
        std::string cmd = a.Take();
        if (cmd == "create") return CmdCreate(a, key, out, err);
        if (cmd == "list") return CmdList(a, key, out, err);
        if (cmd == "extract") return CmdExtract(a, key, out, err);
        if (cmd == "info") return CmdInfo(a, key, out, err);
        if (cmd == "decode") return CmdDecode(a, err);
        if (cmd == "check") return CmdCheck(a, out, err);
        if (cmd == "text") return CmdText(a, out, err);
        if (cmd == "picture") return CmdPicture(a, out, err);
        if (cmd == "slide") return CmdSlide(a, out, err);
        throw TUsageError{"unknown command: " + cmd};
    } catch (const TUsageError& u) {
        // A usage error gives exit code 2 and a hint to --help.
        err << "vixpack: " << u.text << "\n"
            << "Try 'vixpack --help'.\n";
        return 2;
    } catch (const std::exception& e) {
        // Any other standard exception escaping a command, such as a failed PNG write, gives exit
        // code 1 with its message.
        err << "vixpack: " << e.what() << "\n";
        return 1;
    }
}

}  // namespace vix
