//===- LiteralConstants.cpp - a function's wide charge constants, PC-relative //
#include "LiteralConstants.h"

#include "ConstantTable.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/InlineAsm.h"

#include <string>

using namespace llvm;

namespace zelk::metering {

// Swaps each operand that wideConstantOperands finds for the result of an inline-assembly load
// placed just before its exclusive or.
unsigned loadWideConstantsFromLiteralPools(ArrayRef<BinaryOperator*> Charges) {
  const SmallVector<ChargeOperand, 32> Uses = wideConstantOperands(Charges);
  for (const auto& [Charge, Operand] : Uses) {
    IRBuilder<> B(Charge);
    auto* Type = FunctionType::get(B.getInt64Ty(), /*isVarArg=*/false);
    // The value is printed as unsigned decimal, so all ones reads 18446744073709551615, not -1.
    const std::string Load =
        "ldr $0, =" +
        std::to_string(cast<ConstantInt>(Charge->getOperand(Operand))->getZExtValue());
    // With no side effects declared, a load whose result goes unused can be deleted.
    auto* Asm = InlineAsm::get(Type, Load, "=r", /*hasSideEffects=*/false);
    Charge->setOperand(Operand, B.CreateCall(Type, Asm, {}, "zelk.constant"));
  }
  return Uses.size();
}

} // namespace zelk::metering
