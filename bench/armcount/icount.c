/* Counts every guest instruction qemu-user executes and prints the total at
 * exit, as "icount N" on standard error. Debian ships no header for qemu's
 * plugin interface, so the few entry points used (interface version 1) are
 * declared here. Each translated block adds its length to the count inline,
 * so the count costs no callback per block executed.
 * With the argument blocks=PATH it also writes, at exit, one line per
 * translated block that ran: its guest address (hex), its length and how often
 * it ran; profile.py turns that into instructions per function. */
#include <inttypes.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define EXPORT __attribute__((visibility("default")))

typedef uint64_t plugin_id;
struct qemu_plugin_tb;
struct qemu_info; /* read by nobody here */
enum inline_op { INLINE_ADD_U64 = 0 };

void qemu_plugin_register_vcpu_tb_trans_cb(plugin_id, void (*)(plugin_id, struct qemu_plugin_tb*));
void qemu_plugin_register_vcpu_tb_exec_inline(struct qemu_plugin_tb*, enum inline_op, void*,
                                              uint64_t);
size_t qemu_plugin_tb_n_insns(const struct qemu_plugin_tb*);
uint64_t qemu_plugin_tb_vaddr(const struct qemu_plugin_tb*);
void qemu_plugin_register_atexit_cb(plugin_id, void (*)(plugin_id, void*), void*);

EXPORT int qemu_plugin_version = 1;

static uint64_t executed;

/* One record per translation, in chunks that never move: the inline adds hold
 * their addresses. */
struct block {
    uint64_t vaddr, length, runs;
};
enum { kChunk = 1 << 16, kMaxChunks = 1 << 12 };
static struct block* chunks[kMaxChunks];
static size_t chunkCount, usedInLast = kChunk;
static char* blocksPath; /* a copy: the arguments may not outlive install */

static void translated(plugin_id id, struct qemu_plugin_tb* tb) {
    (void)id;
    const size_t length = qemu_plugin_tb_n_insns(tb);
    qemu_plugin_register_vcpu_tb_exec_inline(tb, INLINE_ADD_U64, &executed, length);
    if (!blocksPath) return;
    if (usedInLast == kChunk) {
        if (chunkCount == kMaxChunks) return;
        chunks[chunkCount] = calloc(kChunk, sizeof(struct block));
        if (!chunks[chunkCount]) return;
        ++chunkCount;
        usedInLast = 0;
    }
    struct block* b = &chunks[chunkCount - 1][usedInLast++];
    b->vaddr = qemu_plugin_tb_vaddr(tb);
    b->length = length;
    qemu_plugin_register_vcpu_tb_exec_inline(tb, INLINE_ADD_U64, &b->runs, 1);
}

static void finished(plugin_id id, void* unused) {
    (void)id;
    (void)unused;
    fprintf(stderr, "icount %" PRIu64 "\n", executed);
    if (!blocksPath) return;
    FILE* f = fopen(blocksPath, "w");
    if (!f) return;
    for (size_t c = 0; c < chunkCount; ++c) {
        const size_t used = c + 1 == chunkCount ? usedInLast : kChunk;
        for (size_t i = 0; i < used; ++i) {
            const struct block* b = &chunks[c][i];
            if (b->runs)
                fprintf(f, "%" PRIx64 " %" PRIu64 " %" PRIu64 "\n", b->vaddr, b->length, b->runs);
        }
    }
    fclose(f);
}

EXPORT int qemu_plugin_install(plugin_id id, const struct qemu_info* info, int argc, char** argv) {
    (void)info;
    for (int i = 0; i < argc; ++i)
        if (strncmp(argv[i], "blocks=", 7) == 0) blocksPath = strdup(argv[i] + 7);
    qemu_plugin_register_vcpu_tb_trans_cb(id, translated);
    qemu_plugin_register_atexit_cb(id, finished, NULL);
    return 0;
}
