//===- ConstantTable.cpp - a function's wide charge constants, from memory ===//
#include "ConstantTable.h"

#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/MathExtras.h"

using namespace llvm;

namespace zelk::metering {

// Moves the 64-bit immediates of exclusive ors out of the instruction stream into one private
// constant array per function. A filter picks the operands, a first pass numbers their distinct
// values, and a second puts a load before each exclusive or, so the table is complete before any
// operand changes.
bool isWideConstant(const Value* Operand) {
  const auto* Constant = dyn_cast<ConstantInt>(Operand);
  // As signed values, 0x7fffffff fits and 0x80000000 does not, while 0xffffffff80000000 fits
  // again.
  return Constant != nullptr && Constant->getBitWidth() == 64 &&
         !isInt<32>(Constant->getSExtValue());
}

SmallVector<ChargeOperand, 32> wideConstantOperands(ArrayRef<BinaryOperator*> Charges) {
  SmallVector<ChargeOperand, 32> Operands;
  for (BinaryOperator* Charge : Charges) {
    if (Charge->getOpcode() != Instruction::Xor) {
      continue;
    }
    for (unsigned Operand = 0; Operand < 2; ++Operand) {
      if (isWideConstant(Charge->getOperand(Operand))) {
        Operands.push_back({Charge, Operand});
      }
    }
  }
  return Operands;
}

unsigned loadWideConstantsFromTable(Function& F, ArrayRef<BinaryOperator*> Charges) {
  const SmallVector<ChargeOperand, 32> Uses = wideConstantOperands(Charges);
  SmallVector<Constant*, 32> Entries;
  DenseMap<const Value*, unsigned> EntryOf;
  for (const auto& [Charge, Operand] : Uses) {
    Value* V = Charge->getOperand(Operand);
    // Integer constants are uniqued within a context, so equal values share one pointer and one
    // entry: operands A, B, A give entries A, B and indices 0, 1, 0.
    if (EntryOf.try_emplace(V, Entries.size()).second) {
      Entries.push_back(cast<Constant>(V));
    }
  }
  // Returning before the global is created keeps an empty table out of the module.
  if (Uses.empty()) {
    return 0;
  }
  Type* I64 = Type::getInt64Ty(F.getContext());
  auto* TableType = ArrayType::get(I64, Entries.size());
  auto* Table = new GlobalVariable(
      *F.getParent(), TableType, /*isConstant=*/true, GlobalValue::PrivateLinkage,
      ConstantArray::get(TableType, Entries), "zelk.constants." + F.getName());
  Table->setUnnamedAddr(GlobalValue::UnnamedAddr::Global);
  Table->setAlignment(Align(8));
  for (const auto& [Charge, Operand] : Uses) {
    IRBuilder<> B(Charge);
    Value* Entry = B.CreateConstInBoundsGEP2_64(TableType, Table, 0,
                                                EntryOf.lookup(Charge->getOperand(Operand)));
    // The index must be looked up before this line, which overwrites the operand that keys it.
    Charge->setOperand(Operand, B.CreateAlignedLoad(I64, Entry, Align(8), "zelk.constant"));
  }
  return Uses.size();
}

} // namespace zelk::metering
