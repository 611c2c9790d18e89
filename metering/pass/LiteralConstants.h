//===- LiteralConstants.h - a function's wide charge constants, PC-relative ===//
//
// On aarch64 a load from a function's table of constants (ConstantTable.h)
// first takes the table's address with an adrp, which the register
// allocator recomputes at each use rather than keep in a register: two
// instructions beside the exclusive or. A PC-relative literal load takes
// one. The assembler's `ldr xN, =value` puts the value in a literal pool,
// which the printer emits after the function, well within the load's reach
// (1 MiB; a fixup out of reach fails the compile, never silently). The
// values, and so the signature, are the same.
//
//   %c = call i64 asm "ldr $0, =<value>", "=r"()
//   %sig.charged = xor i64 %sig, %c
//
//===----------------------------------------------------------------------===//
#pragma once

#include "llvm/ADT/ArrayRef.h"
#include "llvm/IR/Instructions.h"

namespace zelk::metering {

// Replaces every constant operand of the exclusive ors in `Charges` that
// does not fit a sign-extended 32-bit immediate with a literal load, and
// returns how many operands it replaced. For aarch64 modules only.
unsigned loadWideConstantsFromLiteralPools(llvm::ArrayRef<llvm::BinaryOperator*> Charges);

} // namespace zelk::metering
