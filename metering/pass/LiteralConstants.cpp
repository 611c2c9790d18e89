//===- LiteralConstants.cpp - a function's wide charge constants, PC-relative //
#include "LiteralConstants.h"

#include "ConstantTable.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/InlineAsm.h"

#include <string>

using namespace llvm;

namespace zelk::metering {

unsigned loadWideConstantsFromLiteralPools(ArrayRef<BinaryOperator*> Charges) {
  unsigned Replaced = 0;
  for (BinaryOperator* Charge : Charges) {
    if (Charge->getOpcode() != Instruction::Xor) {
      continue;
    }
    for (unsigned Operand = 0; Operand < 2; ++Operand) {
      Value* V = Charge->getOperand(Operand);
      if (!isWideConstant(V)) {
        continue;
      }
      IRBuilder<> B(Charge);
      auto* Type = FunctionType::get(B.getInt64Ty(), /*isVarArg=*/false);
      const std::string Load = "ldr $0, =" + std::to_string(cast<ConstantInt>(V)->getZExtValue());
      auto* Asm = InlineAsm::get(Type, Load, "=r", /*hasSideEffects=*/false);
      Charge->setOperand(Operand, B.CreateCall(Type, Asm, {}, "zelk.constant"));
      ++Replaced;
    }
  }
  return Replaced;
}

} // namespace zelk::metering
