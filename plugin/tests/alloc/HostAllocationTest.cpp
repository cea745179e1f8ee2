// Allocation behaviour of the built plug-in, seen from the host's process: the
// allocator, the locks and every other libc function the library imports that
// can enter the kernel are interposed (CallWatch.h), so every such call the
// library makes is counted, and chosen allocations can be made to fail. The
// library holds no system-call instruction of its own
// (check_no_raw_syscalls.sh), and a test below keeps the list of its imports
// and the interposers in step, so a block that calls none of these makes no
// system call.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "VstHost.h"
#include "plugin/tests/alloc/CallWatch.h"

namespace {

using testhost::Instance;

void stereoBlock(Instance& fx, std::vector<float>& buffer, VstInt32 frames) {
    fx.processStereo(buffer.data(), buffer.data(), buffer.data(), buffer.data() + frames, frames);
}

// The recording test host allocates and locks itself; this one does neither,
// so whatever is counted below is the plug-in's own doing.
VstTimeInfo gTime{};
VstIntPtr quietHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    if (opcode == audioMasterVersion) return 2400;
    if (opcode == audioMasterGetTime) return reinterpret_cast<VstIntPtr>(&gTime);
    return 0;
}

struct QuietInstance : testhost::BareInstance {
    QuietInstance() : BareInstance(quietHost) {}
    void block(std::vector<float>& buffer, VstInt32 frames) {
        float* ins[2] = {buffer.data(), buffer.data() + frames};
        float* outs[2] = {buffer.data(), buffer.data() + frames};
        effect->processReplacing(effect, ins, outs, frames);
    }
};

}  // namespace

TEST(HostAllocation, BlocksAndEventsMakeNoSystemCallAfterTheFirstBlockAtAnyRateAndBlockSize) {
    VstMidiEvent note{};
    note.type = kVstMidiType;
    note.byteSize = sizeof(note);
    note.midiData[0] = static_cast<char>(0x90);
    VstEvents events{};
    events.numEvents = 1;
    events.events[0] = reinterpret_cast<VstEvent*>(&note);

    const float rates[] = {1000.0f,   8000.0f,   22050.0f,  44100.0f, 48000.0f, 96000.0f,
                           192000.0f, 384000.0f, 768000.0f, 44100.5f, 47999.99f};
    constexpr VstInt32 kVarying = 0;  // a new size every block, up to 16384
    const VstInt32 sizes[] = {1, 2, 3, 31, 64, 333, 1024, 4096, 16384, kVarying};
    unsigned random = 1;
    for (float rate : rates) {
        for (VstInt32 size : sizes) {
            QuietInstance fx;
            fx.dispatch(effSetSampleRate, 0, 0, nullptr, rate);
            fx.dispatch(effSetBlockSize, 0, size == kVarying ? 512 : size);
            fx.dispatch(effMainsChanged, 0, 1);
            std::vector<float> buffer(2 * 16384);
            for (std::size_t i = 0; i < buffer.size(); ++i)
                buffer[i] = static_cast<float>(i % 7) * 0.2f - 0.6f;
            auto frames = [&] {
                random = random * 1103515245u + 12345u;
                return size != kVarying ? size : 1 + static_cast<VstInt32>((random >> 8) % 16384);
            };
            fx.block(buffer, frames());
            Watch watch;
            for (VstInt32 program = 0; program < 21; program += 5) {
                fx.dispatch(effSetProgram, 0, program);  // the next block resets
                fx.dispatch(effProcessEvents, 0, 0, &events);
                fx.block(buffer, frames());
                fx.effect->setParameter(fx.effect, 3, 0.7f);
                fx.effect->setParameter(fx.effect, 5,
                                        static_cast<float>(program) / 20.0f);  // a room change
                fx.dispatch(effProcessEvents, 0, 0, &events);
                fx.block(buffer, frames());  // the largest block so far, when varying
            }
            EXPECT_EQ(watch.calls(), 0) << rate << " Hz, " << size << " frames (0: varying)";
        }
    }
}

// A new import that can enter the kernel must be interposed in CallWatch.h, or the test
// before this one would not see the library use it.
TEST(HostAllocation, EveryImportOfTheLibraryIsCountedOrCannotEnterTheKernel) {
    const std::set<std::string> counted = {"malloc",
                                           "calloc",
                                           "realloc",
                                           "memalign",
                                           "aligned_alloc",
                                           "posix_memalign",
                                           "free",
                                           "pthread_mutex_lock",
                                           "pthread_mutex_trylock",
                                           "pthread_mutex_unlock",
                                           "pthread_once",
                                           "__pthread_key_create",
                                           "open",
                                           "read",
                                           "write",
                                           "close",
                                           "ioctl",
                                           "getentropy",
                                           "arc4random",
                                           "fputc",
                                           "fputs",
                                           "fwrite",
                                           "vfprintf",
                                           "gettext",
                                           "_dl_find_object",
                                           "__gnu_Unwind_Find_exidx"};
    const std::set<std::string> computing = {
        "memcpy", "memmove", "memset", "memchr", "memcmp", "strlen", "strcmp", "strncmp", "strchr",
        "strtod", "snprintf",
        "sprintf",  // format into memory; a large one allocates, which is counted
        "fmaf", "fminf", "floorf", "tanf", "expf", "exp2f", "logf", "powf", "lroundf",
        "__errno_location", "__getauxval", "__cxa_finalize", "__cxa_pure_virtual",
        "__tls_get_addr",  // a thread's first touch of the library's thread-locals allocates,
                           // counted
        "abort",           // ends the process
        "pthread_mutex_destroy",             // a control-side lock's end, never contended
        "stderr", "__libc_single_threaded",  // data
        // Weak hooks for transactional memory and profiling, unused.
        "_ITM_RU1", "_ITM_RU4", "_ITM_RU8", "_ITM_addUserCommitAction",
        "_ITM_deregisterTMCloneTable", "_ITM_memcpyRnWt", "_ITM_memcpyRtWn",
        "_ITM_registerTMCloneTable", "_ZGTtdlPv", "_ZGTtnaj", "_ZGTtnam", "__gmon_start__"};

    std::ifstream file(PALEKILN_PLUGIN_PATH, std::ios::binary);
    const std::vector<char> image((std::istreambuf_iterator<char>(file)),
                                  std::istreambuf_iterator<char>());
    // Copied out rather than cast: the image need not be aligned for the records.
    auto read = [&](std::size_t offset, auto& record) {
        ASSERT_LE(offset + sizeof(record), image.size());
        std::memcpy(&record, image.data() + offset, sizeof(record));
    };
    ElfW(Ehdr) header;
    read(0, header);
    ASSERT_EQ(std::memcmp(header.e_ident, ELFMAG, SELFMAG), 0);
    std::vector<std::string> unclassified;
    int imports = 0;
    for (std::size_t s = 0; s < header.e_shnum; ++s) {
        ElfW(Shdr) section, names;
        read(header.e_shoff + s * sizeof(section), section);
        if (section.sh_type != SHT_DYNSYM) continue;
        read(header.e_shoff + section.sh_link * sizeof(names), names);
        for (std::size_t k = 0; k < section.sh_size / sizeof(ElfW(Sym)); ++k) {
            ElfW(Sym) symbol;
            read(section.sh_offset + k * sizeof(symbol), symbol);
            const std::string name = image.data() + names.sh_offset + symbol.st_name;
            if (symbol.st_shndx != SHN_UNDEF || name.empty()) continue;
            ++imports;
            if (!counted.count(name) && !computing.count(name)) unclassified.push_back(name);
        }
    }
    EXPECT_GT(imports, 10);
    EXPECT_TRUE(unclassified.empty())
        << "imports to interpose or classify: " << testing::PrintToString(unclassified);
}

TEST(HostAllocation, EveryFailedAllocationWhileCreatingLeavesNoInstanceOrAWorkingOne) {
    for (long failAt = 0;; ++failAt) {
        AEffect* effect = nullptr;
        long calls = 0;
        {
            Watch watch(failAt);
            effect = testhost::Library::get().main()(nullptr);
            calls = watch.allocations();
        }
        if (effect) {
            float l[32] = {}, r[32] = {};
            float* io[2] = {l, r};
            effect->processReplacing(effect, io, io, 32);
            effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
        }
        if (failAt >= calls) break;  // every allocation has had its turn to fail
        EXPECT_EQ(effect, nullptr) << "allocation " << failAt << " failed unseen";
    }
}

TEST(HostAllocation, AFailedPrepareSilencesTheBlockAndTheNextBlockRetries) {
    Instance fx;
    std::vector<float> buffer(256, 0.5f);
    {
        Watch watch(0);  // the first allocation of the first block's prepare fails
        stereoBlock(fx, buffer, 128);
    }
    for (float v : buffer) ASSERT_EQ(v, 0.0f);
    std::fill(buffer.begin(), buffer.end(), 0.5f);
    stereoBlock(fx, buffer, 128);
    EXPECT_NE(buffer[0], 0.0f);
}

TEST(HostAllocation, AFailedChunkRequestHandsOutNothingAndTheInstanceStaysUsable) {
    Instance fx;
    fx.set(4, 0.9f);
    void* data = reinterpret_cast<void*>(0x1);
    VstIntPtr size = 0;
    {
        Watch watch(0);
        size = fx.dispatch(effGetChunk, 0, 0, &data);
    }
    EXPECT_EQ(size, 0);
    EXPECT_EQ(data, reinterpret_cast<void*>(0x1));
    const std::vector<std::uint8_t> chunk = fx.chunk();
    EXPECT_EQ(chunk.size(), 147u);
    Instance other;
    EXPECT_EQ(other.setChunk(chunk), 1);
    EXPECT_EQ(other.get(4), 0.9f);
}

// A failed allocation is served from a fixed reserve until the operation is
// undone; if any path kept hold of it, the reserve would run out within a few
// hundred failures and end the process.
TEST(HostAllocation, EveryUndoneOperationGivesTheReserveBack) {
    Instance fx;
    for (int i = 0; i < 2000; ++i) {
        void* data = nullptr;
        VstIntPtr size = 0;
        {
            Watch watch(0);
            size = fx.dispatch(effGetChunk, 0, 0, &data);
        }
        ASSERT_EQ(size, 0) << "request " << i;
        const long failAt = i % 40;  // somewhere inside creation, when there are that many
        AEffect* effect = nullptr;
        {
            Watch watch(failAt);
            effect = testhost::Library::get().main()(nullptr);
        }
        if (effect) effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
    }
    EXPECT_EQ(fx.chunk().size(), 147u);
}
