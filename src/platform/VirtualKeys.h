#pragma once
// Stored hot keys name their key by its Windows virtual-key code (the low byte of the
// 16-bit shortcut); X11 names keys by keysym. This is the one mapping between them.

#include <cstdint>

namespace qb {

// The keysym of a virtual-key code (letters as lower-case keysyms, as the keyboard
// map lists them); 0 for a code without a key here.
std::uint32_t VirtualKeyToKeysym(std::uint32_t virtualKey);

}  // namespace qb
