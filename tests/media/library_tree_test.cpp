// The needed-library reader over built ELF images (sound, damaged and hostile headers) and a real FFmpeg library, and
// the tree load of FFmpeg's format library.
#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "media/library_tree.h"

namespace {

// Stands in for a process's memory, with the string behind `user` as the whole readable range.
// Size is compared with what remains after the offset, not added to it, because a header can hold
// an offset so large that the sum would wrap and pass the check.
bool ReadMemory(void* user, uint64_t offset, size_t size, void* out) {
    const auto* file = static_cast<const std::string*>(user);
    if (offset > file->size() || size > file->size() - offset) return false;
    std::memcpy(out, file->data() + offset, size);
    return true;
}

// The reader passes its user pointer on as void*, hence the const_cast; ReadMemory casts it back
// to const and only copies from it.
std::vector<std::string> Needed(const std::string& file) {
    return hv::ElfNeededNames(ReadMemory, const_cast<std::string*>(&file));
}

// A shared object of two segments: one PT_LOAD over the whole file at address 0x10000, and PT_DYNAMIC. The string
// table follows the dynamic entries; `names` go into it in order, each entry of `needed` is an offset into it.
struct Image {
    // Starts with a zero byte, so offset 0 is the empty name and the first added name lands at 1.
    // After "libone.so.1" (11 characters and its zero) the next one lands at 13.
    std::string strings = std::string(1, '\0');
    std::vector<Elf64_Dyn> entries;
    unsigned char elfClass = ELFCLASS64;
    // Moves only the PT_LOAD segment. Build keeps the string table and dynamic addresses based on
    // 0x10000, so another value here can leave them outside the segment.
    uint64_t loadAddress = 0x10000;

    uint64_t Add(const std::string& name) {
        const uint64_t at = strings.size();
        strings += name;
        strings += '\0';
        return at;
    }
    void NeedAt(uint64_t offset) { entries.push_back(Elf64_Dyn{DT_NEEDED, {offset}}); }
    void Need(const std::string& name) { NeedAt(Add(name)); }

    // Lays out the header (64 bytes), two program headers (56 each), the dynamic entries from 176
    // and then the strings. With one needed name there are four 16-byte entries, so the strings
    // start at 240 and DT_STRTAB holds 0x100F0. The member entries are copied, so an image can be
    // built again after a change.
    std::string Build() const {
        const uint64_t phoff = sizeof(Elf64_Ehdr);
        const uint64_t dynOff = phoff + 2 * sizeof(Elf64_Phdr);
        std::vector<Elf64_Dyn> all = entries;
        // The 3 counts the DT_STRTAB, DT_STRSZ and DT_NULL entries pushed below; a further entry
        // needs it raised, or the table's address would point into the entries.
        const uint64_t strOff = dynOff + (all.size() + 3) * sizeof(Elf64_Dyn);
        all.push_back(Elf64_Dyn{DT_STRTAB, {0x10000 + strOff}});
        all.push_back(Elf64_Dyn{DT_STRSZ, {strings.size()}});
        all.push_back(Elf64_Dyn{DT_NULL, {0}});
        const uint64_t total = strOff + strings.size();
        Elf64_Ehdr eh{};
        std::memcpy(eh.e_ident, ELFMAG, SELFMAG);
        eh.e_ident[EI_CLASS] = elfClass;
        eh.e_ident[EI_DATA] = ELFDATA2LSB;
        eh.e_type = ET_DYN;
        eh.e_phoff = phoff;
        eh.e_phentsize = sizeof(Elf64_Phdr);
        eh.e_phnum = 2;
        Elf64_Phdr load{};
        load.p_type = PT_LOAD;
        load.p_vaddr = loadAddress;
        // p_offset stays 0, so with the default load address a file offset is the address less
        // 0x10000.
        load.p_filesz = load.p_memsz = total;
        Elf64_Phdr dynamic{};
        dynamic.p_type = PT_DYNAMIC;
        dynamic.p_offset = dynOff;
        dynamic.p_vaddr = 0x10000 + dynOff;
        dynamic.p_filesz = all.size() * sizeof(Elf64_Dyn);
        std::string out(reinterpret_cast<const char*>(&eh), sizeof eh);
        out.append(reinterpret_cast<const char*>(&load), sizeof load);
        out.append(reinterpret_cast<const char*>(&dynamic), sizeof dynamic);
        out.append(reinterpret_cast<const char*>(all.data()), all.size() * sizeof(Elf64_Dyn));
        out += strings;
        return out;
    }
};

TEST(ElfNeededNames, ReadsTheNamesInOrderAndLeavesOutWhatIsNoPlainName) {
    Image image;
    image.Need("libone.so.1");
    image.Need("libtwo.so.2");
    image.Need("/abs/libpath.so");       // a path, not a name the search finds
    // Equals the final DT_STRSZ only because no name is added afterwards; a later Add would put a
    // real name at this offset.
    image.NeedAt(image.strings.size());  // past the table
    image.NeedAt(0);                     // the empty name
    EXPECT_EQ(Needed(image.Build()), (std::vector<std::string>{"libone.so.1", "libtwo.so.2"}));
}

TEST(ElfNeededNames, BrokenImagesGiveNoNames) {
    Image image;
    image.Need("libone.so.1");
    const std::string sound = image.Build();
    // Proves the undamaged image is readable, so an empty result below comes from the damage and
    // not from the builder.
    ASSERT_EQ(Needed(sound).size(), 1u);

    std::string badMagic = sound;
    badMagic[1] = 'X';
    Image narrow = image;
    narrow.elfClass = ELFCLASS32;
    Image misplaced = image;  // the string table's address lies in no segment
    misplaced.loadAddress = 0x80000;
    std::string hugeCount = sound;  // more program headers than the file holds
    // 400 headers of 56 bytes would need 22400 bytes, while this image is only a few hundred long.
    reinterpret_cast<Elf64_Ehdr*>(hugeCount.data())->e_phnum = 400;
    // The cut in the dynamic section keeps 8 bytes of the first 16-byte entry: its tag is there,
    // its value is not.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"empty", ""},
        {"header only", sound.substr(0, sizeof(Elf64_Ehdr))},
        {"cut in the dynamic section", sound.substr(0, sizeof(Elf64_Ehdr) + 2 * sizeof(Elf64_Phdr) + 8)},
        {"bad magic", badMagic},
        {"32-bit", narrow.Build()},
        {"table outside the segments", misplaced.Build()},
        {"program headers past the end", hugeCount},
    };
    for (const auto& [what, file] : cases) EXPECT_TRUE(Needed(file).empty()) << what;
}

TEST(ElfNeededNames, ANameCutByTheFileEndIsLeftOut) {
    Image image;
    image.Need("libone.so.1");
    image.Need("libtwo.so.2");
    std::string file = image.Build();
    // DT_STRSZ and the segment sizes still count the removed byte, so only the read itself can
    // show that it is gone.
    file.pop_back();  // the last name's terminating zero
    EXPECT_EQ(Needed(file), std::vector<std::string>{"libone.so.1"});
}

std::string FfmpegFormatLibraryName() { return "libavformat.so." + std::to_string(LIBAVFORMAT_VERSION_MAJOR); }

TEST(ElfNeededNames, ReadsTheFormatLibraryOfFfmpeg) {
    Dl_info info{};
    // The address of a linked function leads to the library file actually loaded, so the test
    // needs no fixed path. If that file could not be opened, the name list would be empty and the
    // last check would fail.
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&avformat_version), &info), 0);
    std::ifstream in(info.dli_fname, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::vector<std::string> names = Needed(file);
    const std::string codec = "libavcodec.so." + std::to_string(LIBAVCODEC_VERSION_MAJOR);
    EXPECT_NE(std::find(names.begin(), names.end(), codec), names.end());
}

TEST(LoadLibraryTree, LoadsALibraryAndRefusesAMissingOne) {
    void* handle = hv::LoadLibraryTree(FfmpegFormatLibraryName().c_str());
    ASSERT_NE(handle, nullptr);
    EXPECT_NE(dlsym(handle, "avformat_open_input"), nullptr);
    dlclose(handle);
    EXPECT_EQ(hv::LoadLibraryTree("libhalvorn-no-such-library.so.1"), nullptr);
    EXPECT_EQ(hv::LoadLibraryTree(""), nullptr);
}

}  // namespace
