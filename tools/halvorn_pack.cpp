// halvorn_pack: builds a game folder to ship from a game's source folders. Every top-level folder becomes one resource
// archive named after it (images/ -> images.hva holding "sky.png", as the look-up finds "images/sky.png"), the files
// at the top go into scenario.hva, and the folders named with --loose are copied as they stand (the settings file's
// folder, which the program looks for before it starts). Further source folders add their files to the same archives
// (files made at build time, such as a movie). Archives that hold sound or movies are stored uncompressed, since
// those are read as streams; all entries are scrambled.
//
// Usage: halvorn_pack [--loose FOLDER]... OUT_DIR SOURCE_DIR...
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "resources/archive.h"
#include "resources/archive_writer.h"

namespace fs = std::filesystem;

namespace {

bool ReadWhole(const fs::path& path, std::vector<uint8_t>* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool WriteWhole(const fs::path& path, const std::vector<uint8_t>& bytes) {
    const fs::path temporary = path.string() + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!out) return false;
    }
    std::error_code ec;
    fs::rename(temporary, path, ec);
    return !ec;
}

// Sound and movies are read as streams, which only uncompressed entries allow.
bool IsStreamed(const fs::path& path) {
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    for (const char* e : {".wav", ".ogg", ".mkv", ".avi", ".mp4", ".mpg", ".mpeg", ".webm", ".ogv", ".wmv"})
        if (ext == e) return true;
    return false;
}

bool Hidden(const fs::path& path) { return path.filename().string().starts_with("."); }

// The files below `folder` in name order, as paths relative to it.
std::vector<fs::path> FilesBelow(const fs::path& folder) {
    std::vector<fs::path> files;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        if (Hidden(it->path())) {
            if (it->is_directory()) it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file()) files.push_back(fs::relative(it->path(), folder));
    }
    std::sort(files.begin(), files.end());
    return files;
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "halvorn_pack: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> positional;
    std::set<std::string> loose;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--loose" && i + 1 < argc) {
            loose.insert(argv[++i]);
        } else if (!a.empty() && a[0] == '-') {
            return Fail("unknown option " + a);
        } else {
            positional.push_back(a);
        }
    }
    if (positional.size() < 2) {
        std::fprintf(stderr, "usage: halvorn_pack [--loose FOLDER]... OUT_DIR SOURCE_DIR...\n");
        return 2;
    }
    const fs::path out = positional[0];
    std::error_code ec;
    std::vector<fs::path> tops;
    for (size_t i = 1; i < positional.size(); ++i) {
        const fs::path source = positional[i];
        if (!fs::is_directory(source, ec)) return Fail(source.string() + " is not a folder");
        std::vector<fs::path> here;
        for (const auto& e : fs::directory_iterator(source)) here.push_back(e.path());
        std::sort(here.begin(), here.end());
        tops.insert(tops.end(), here.begin(), here.end());
    }
    fs::create_directories(out, ec);
    if (ec) return Fail("cannot make " + out.string() + ": " + ec.message());

    // Archive name -> entries; the top-level files form "scenario".
    std::map<std::string, std::vector<hv::ArchiveWriterEntry>> archives;
    std::map<std::string, bool> streamed;
    std::set<std::string> copied;
    for (const fs::path& top : tops) {
        if (Hidden(top)) continue;
        const std::string name = top.filename().string();
        if (fs::is_directory(top)) {
            if (loose.count(name)) {
                // What an earlier run copied goes first; a later source folder adds to this run's copy.
                if (copied.insert(name).second) fs::remove_all(out / name, ec);
                fs::copy(top, out / name, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
                if (ec) return Fail("cannot copy " + top.string() + ": " + ec.message());
                continue;
            }
            // The look-up takes the first folder of a path as the archive's name prefix, in lower case.
            const std::string archive = hv::ArchiveEntryName(name);
            for (const fs::path& rel : FilesBelow(top)) {
                hv::ArchiveWriterEntry entry;
                entry.name = hv::ArchiveEntryName(rel.generic_string());
                if (entry.name.size() >= hv::kArchiveNameLimit) return Fail("name too long: " + rel.string());
                if (!ReadWhole(top / rel, &entry.content)) return Fail("cannot read " + (top / rel).string());
                streamed[archive] = streamed[archive] || IsStreamed(rel);
                archives[archive].push_back(std::move(entry));
            }
        } else if (fs::is_regular_file(top)) {
            hv::ArchiveWriterEntry entry;
            entry.name = hv::ArchiveEntryName(name);
            if (entry.name.size() >= hv::kArchiveNameLimit) return Fail("name too long: " + name);
            if (!ReadWhole(top, &entry.content)) return Fail("cannot read " + top.string());
            streamed["scenario"] = streamed["scenario"] || IsStreamed(top);
            archives["scenario"].push_back(std::move(entry));
        }
    }
    // Archives of an earlier run that this one does not write would still be found by the engine's scan.
    for (const auto& e : fs::directory_iterator(out)) {
        const std::string stem = e.path().stem().string();
        if (e.path().extension() == ".hva" && !archives.count(stem)) fs::remove(e.path(), ec);
    }
    for (const auto& [name, entries] : archives) {
        hv::ArchiveWriterOptions options;
        options.compressed = !streamed[name];
        options.scrambled = true;
        const std::vector<uint8_t> bytes = hv::BuildArchive(entries, options);
        if (bytes.empty()) return Fail("the files of " + name + " do not fit one archive");
        if (!WriteWhole(out / (name + ".hva"), bytes)) return Fail("cannot write " + (out / (name + ".hva")).string());
    }
    return 0;
}
