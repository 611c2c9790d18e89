//===- ConstantTable.h - a function's wide charge constants, from memory --===//
//
// A signature charge is an exclusive or with a 64-bit constant. No target we
// build has an exclusive or with a 64-bit immediate: x86_64 first moves the
// constant into a register (movabs, 10 bytes, then the xor), aarch64 builds
// it in four moves. From a per-function table of constants it is one
// instruction with a memory operand on x86_64 (xor reg, [rip + k]: 7 bytes)
// and a load beside the exclusive or on aarch64, whose table address the
// function computes once. The values, and so the signature, are the same.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "llvm/ADT/ArrayRef.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/IR/Instructions.h"

#include <utility>

namespace zelk::metering {

// A charge operand worth loading: a 64-bit constant that no instruction
// takes inline (it does not fit a sign-extended 32-bit immediate).
bool isWideConstant(const llvm::Value* Operand);

// Each (exclusive or, operand number) among `Charges` whose operand is a
// wide constant, in order: what either way of loading them replaces.
using ChargeOperand = std::pair<llvm::BinaryOperator*, unsigned>;
llvm::SmallVector<ChargeOperand, 32>
wideConstantOperands(llvm::ArrayRef<llvm::BinaryOperator*> Charges);

// Replaces every constant operand of the exclusive ors in `Charges` that
// does not fit a sign-extended 32-bit immediate with a load from one private
// table of `F`'s, and returns how many operands it replaced. Each distinct
// value takes one entry, in the order of first use, so the table is the same
// for the same function.
unsigned loadWideConstantsFromTable(llvm::Function& F,
                                    llvm::ArrayRef<llvm::BinaryOperator*> Charges);

} // namespace zelk::metering
