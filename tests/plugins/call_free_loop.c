/* A plug-in whose whole work is one loop without calls: num_variables turns
 * of a xorshift step. Its fuel is committed only at its exit unless the
 * build checks fuel on loop back edges too. */
#include <zelk/plugin.h>

#include <stdint.h>

zelk_error_value entry_point(const zelk_challenge* challenge, void* context,
                             const void* const* table, zelk_optional_text* hyperparameters) {
  (void)hyperparameters; /* no text is ever given */
  uint64_t state = 0x9e3779b97f4a7c15u;
  for (uint64_t turn = 0; turn < challenge->num_variables; ++turn) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
  }
  /* Xorshift never reaches 0, but the compiler cannot know: the loop stays. */
  if (state == 0) {
    const zelk_solution none = {{0, (uint8_t*)&state, 0}};
    return ((zelk_save_solution_fn)table[ZELK_SAVE_SOLUTION_SLOT])(context, &none);
  }
  return 0;
}

void help(void) {}
