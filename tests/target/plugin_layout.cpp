// The ABI header as a C++ translation unit: prints its record layouts.
#define ZELK_LAYOUT_ASSERT static_assert
#include "plugin_layout.inc"

int main() {
  print_layout();
  return 0;
}
