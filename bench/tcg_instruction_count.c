/* A TCG plug-in for user-mode qemu that counts the guest instructions a
 * program executes between two marker system calls (number
 * ZELK_INSTRUCTION_MARK, which no kernel has), so a call's instructions are
 * counted the same way on every target the emulator runs, exactly and
 * without noise. The count of each interval goes to standard error as
 * "instructions: N" when the interval closes.
 *
 * Each translated block adds its instruction count inline as it starts; a
 * system call ends its block, so the counts at the markers are exact.
 * Built by bench/call-instructions against the emulator's own plug-in
 * header (from its source package). Single-threaded guests only. */
#include <qemu-plugin.h>

#include <inttypes.h>
#include <stdio.h>

#define ZELK_INSTRUCTION_MARK 0x7a656c6b

QEMU_PLUGIN_EXPORT int qemu_plugin_version = QEMU_PLUGIN_VERSION;

static uint64_t executed;
static uint64_t opened_at;
static int counting;

static void on_translation(qemu_plugin_id_t id, struct qemu_plugin_tb* block) {
  (void)id;
  qemu_plugin_register_vcpu_tb_exec_inline(block, QEMU_PLUGIN_INLINE_ADD_U64, &executed,
                                           qemu_plugin_tb_n_insns(block));
}

static void on_syscall(qemu_plugin_id_t id, unsigned int vcpu, int64_t number, uint64_t a1,
                       uint64_t a2, uint64_t a3, uint64_t a4, uint64_t a5, uint64_t a6, uint64_t a7,
                       uint64_t a8) {
  (void)id, (void)vcpu, (void)a1, (void)a2, (void)a3, (void)a4, (void)a5, (void)a6, (void)a7,
      (void)a8;
  if (number != ZELK_INSTRUCTION_MARK) {
    return;
  }
  if (!counting) {
    opened_at = executed;
  } else {
    fprintf(stderr, "instructions: %" PRIu64 "\n", executed - opened_at);
  }
  counting = !counting;
}

QEMU_PLUGIN_EXPORT int qemu_plugin_install(qemu_plugin_id_t id, const qemu_info_t* info, int argc,
                                           char** argv) {
  (void)info, (void)argc, (void)argv;
  qemu_plugin_register_vcpu_tb_trans_cb(id, on_translation);
  qemu_plugin_register_vcpu_syscall_cb(id, on_syscall);
  return 0;
}
