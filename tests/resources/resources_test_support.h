// Shared fixture of the resource tests: each test runs in a fresh folder of its own, with empty settings paths and
// no archives, and the grey tables filled.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "archive_writer.h"
#include "core/settings.h"
#include "host/host.h"
#include "resources/archive.h"
#include "resources/file_record.h"
#include "resources/resources_links.h"
#include "resources/surface.h"

namespace hv::test {

class ResourceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        static std::atomic<int> counter{0};
        oldDir_ = std::filesystem::current_path();
        dir_ = std::filesystem::path(HALVORN_BINARY_DIR) / "tmp-resources" /
               (std::to_string(getpid()) + "-" + std::to_string(counter++));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        std::filesystem::current_path(dir_);
        host::ClearPathCache();
        hv::ArchiveFreeAll();
        std::memset(hv::g_settings.dataPathPrefix, 0, sizeof hv::g_settings.dataPathPrefix);
        std::memset(hv::g_settings.saveRoot, 0, sizeof hv::g_settings.saveRoot);
        hv::GreyTablesInit();
        savedLinks_ = hv::g_resourcesLinks;
        hv::g_resourcesLinks = hv::ResourcesLinks{};
    }
    void TearDown() override {
        hv::ArchiveFreeAll();
        hv::g_resourcesLinks = savedLinks_;
        std::filesystem::current_path(oldDir_);
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    static void SetPrefix(const char* prefix) {
        std::snprintf(hv::g_settings.dataPathPrefix, sizeof hv::g_settings.dataPathPrefix, "%s", prefix);
    }
    static void SetSaveRoot(const char* root) {
        std::snprintf(hv::g_settings.saveRoot, sizeof hv::g_settings.saveRoot, "%s", root);
    }
    static void Put(const std::string& path, const std::vector<uint8_t>& bytes) {
        std::filesystem::path p(path);
        if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
        ASSERT_TRUE(WriteBytes(path, bytes));
        host::ClearPathCache();
    }
    static void Put(const std::string& path, const std::string& text) {
        Put(path, std::vector<uint8_t>(text.begin(), text.end()));
    }
    std::filesystem::path dir_;

  private:
    std::filesystem::path oldDir_;
    hv::ResourcesLinks savedLinks_{};
};

inline std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// A record whose data is a copy of the bytes in a heap block with zeroed slack, as a whole-file load leaves it.
struct LoadedRecord {
    hv::FileRecord record{};
    explicit LoadedRecord(const std::vector<uint8_t>& bytes);
    ~LoadedRecord();
    LoadedRecord(const LoadedRecord&) = delete;
    LoadedRecord& operator=(const LoadedRecord&) = delete;
};

}  // namespace hv::test
