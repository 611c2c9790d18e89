/* The ABI header as a C translation unit: prints its record layouts. */
#define ZELK_LAYOUT_ASSERT _Static_assert
#include "plugin_layout.inc"

int main(void) {
  print_layout();
  return 0;
}
