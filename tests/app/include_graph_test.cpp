// The include graph of src/ follows the layers: a folder includes only itself and the folders below it. From the top:
// app and main.cpp; commands; text, media and save (peers that do not include each other); script; scene; platform;
// render; resources; core; host.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

// Lower numbers stand higher; folders of one number are peers and may not include each other.
const std::map<std::string, int> kLayer = {
    {"app", 0},   {"commands", 1}, {"text", 2},   {"media", 2},     {"save", 2}, {"script", 3},
    {"scene", 4}, {"platform", 5}, {"render", 6}, {"resources", 7}, {"core", 8}, {"host", 9},
};

bool Allowed(const std::string& from, const std::string& to) {
    if (from == to) return true;
    auto f = kLayer.find(from), t = kLayer.find(to);
    if (f == kLayer.end() || t == kLayer.end()) return false;
    return t->second > f->second;
}

TEST(IncludeGraph, LayerRules) {
    struct Case {
        const char* from;
        const char* to;
        bool allowed;
    } cases[] = {
        {"app", "script", true},     {"commands", "text", true},   {"commands", "save", true},
        {"text", "media", false},    {"save", "text", false},      {"media", "commands", false},
        {"text", "script", true},    {"script", "text", false},    {"script", "scene", true},
        {"scene", "script", false},  {"platform", "scene", false}, {"core", "script", false},
        {"resources", "core", true}, {"core", "host", true},       {"host", "core", false},
        {"scene", "nowhere", false},
    };
    for (const Case& c : cases) EXPECT_EQ(Allowed(c.from, c.to), c.allowed) << c.from << " -> " << c.to;
}

TEST(IncludeGraph, EveryIncludeOfTheSourcesFollowsTheLayers) {
    namespace fs = std::filesystem;
    const fs::path src = fs::path(HALVORN_SOURCE_DIR) / "src";
    const std::regex include(R"(^\s*#\s*include\s*"([^"]+)\")");
    std::vector<std::string> faults;
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        if (!entry.is_regular_file()) continue;
        const std::string ext = entry.path().extension().string();
        if (ext != ".cpp" && ext != ".h" && ext != ".inl") continue;
        ++files;
        const fs::path rel = entry.path().lexically_relative(src);
        const std::string folder = rel.has_parent_path() ? rel.begin()->string() : "app";  // main.cpp stands with app
        if (!kLayer.count(folder)) faults.push_back(rel.string() + ": a folder outside the layers");
        std::ifstream in(entry.path());
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            std::smatch m;
            if (!std::regex_search(line, m, include)) continue;
            const std::string target = m[1].str();
            const size_t slash = target.find('/');
            if (slash == std::string::npos) continue;  // a file of the same folder
            const std::string to = target.substr(0, slash);
            if (!Allowed(folder, to))
                faults.push_back(rel.string() + ":" + std::to_string(number) + " includes " + target);
        }
    }
    EXPECT_GT(files, 50);  // the walk found the sources
    std::string all;
    for (const std::string& f : faults) all += f + "\n";
    EXPECT_TRUE(faults.empty()) << "includes against the layers:\n" << all;
}

}  // namespace
