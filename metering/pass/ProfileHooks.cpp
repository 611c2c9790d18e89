//===- ProfileHooks.cpp - the profiling flavour's hooks -------------------===//
//
// See ProfileHooks.h for what is added. The exit hook goes right before the
// commit of each return (after the flush, so the runtime sees the function's
// last charges as its own); a commit elsewhere is no exit and gets none. A
// function that never returns has no exit hook: the landing pad of the
// caller that catches, or the end of the process, closes its frame.
//
//===----------------------------------------------------------------------===//
#include "ProfileHooks.h"

#include "metering/runtime/symbols.h"

#include "llvm/ADT/SmallVector.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/CommandLine.h"

using namespace llvm;

namespace {

cl::opt<bool> Profile("zelk-profile",
                      cl::desc("Also attribute every charge to its function and call stack "
                               "(the profiling flavour)"));

struct Hooks {
  FunctionCallee Enter;
  FunctionCallee Exit;
  FunctionCallee Landed;
};

FunctionCallee declareHook(Module& M, StringRef Name, Type* Result, Type* Argument) {
  FunctionCallee Hook = M.getOrInsertFunction(Name, FunctionType::get(Result, {Argument}, false));
  if (auto* Declared = dyn_cast<Function>(Hook.getCallee());
      Declared && Declared->isDeclaration()) {
    Declared->setVisibility(GlobalValue::HiddenVisibility);
    Declared->addFnAttr(Attribute::NoUnwind);
  }
  return Hook;
}

Hooks declareHooks(Module& M) {
  LLVMContext& Context = M.getContext();
  Type* I64 = Type::getInt64Ty(Context);
  return {declareHook(M, zelk::metering::kProfileEnter, I64, PointerType::getUnqual(Context)),
          declareHook(M, zelk::metering::kProfileExit, Type::getVoidTy(Context), I64),
          declareHook(M, zelk::metering::kProfileLanded, Type::getVoidTy(Context), I64)};
}

// A NUL-terminated string. Not in F's comdat: the code generator may share
// its bytes with an equal string that the module's code refers to.
Constant* descriptorString(Module& M, StringRef Text, const Twine& Name) {
  Constant* Bytes = ConstantDataArray::getString(M.getContext(), Text);
  auto* String = new GlobalVariable(M, Bytes->getType(), /*isConstant=*/true,
                                    GlobalValue::PrivateLinkage, Bytes, Name);
  String->setUnnamedAddr(GlobalValue::UnnamedAddr::Global);
  String->setAlignment(Align(1));
  return String;
}

// F's entry in the table of functions: { name, source path }, in the
// section the runtime finds the table by. It lives and dies with F: in F's
// comdat with F's linkage when F may be discarded, local otherwise.
GlobalVariable* createDescriptor(Function& F, StringRef SourcePath) {
  Module& M = *F.getParent();
  auto* Pointer = PointerType::getUnqual(M.getContext());
  auto* Type = StructType::get(Pointer, Pointer);
  const std::string Name = ("__profile_function." + F.getName()).str();
  Constant* Fields[] = {descriptorString(M, F.getName(), Name + ".name"),
                        descriptorString(M, SourcePath, Name + ".source")};
  const bool Shared = F.hasComdat() && !F.hasLocalLinkage();
  auto* Descriptor = new GlobalVariable(M, Type, /*isConstant=*/true,
                                        Shared ? F.getLinkage() : GlobalValue::PrivateLinkage,
                                        ConstantStruct::get(Type, Fields), Name);
  if (Shared) {
    Descriptor->setVisibility(GlobalValue::HiddenVisibility);
  }
  Descriptor->setComdat(F.getComdat());
  Descriptor->setSection(zelk::metering::kProfileFunctionSection);
  Descriptor->setAlignment(Align(8));
  return Descriptor;
}

// The commit that the pass put before `Ret` (before its tail call, if any).
CallInst* commitBefore(ReturnInst& Ret) {
  for (Instruction* I = Ret.getPrevNode(); I != nullptr; I = I->getPrevNode()) {
    auto* Call = dyn_cast<CallInst>(I);
    const Function* Callee = Call ? Call->getCalledFunction() : nullptr;
    if (Callee != nullptr && Callee->getName() == zelk::metering::kCommitTls) {
      return Call;
    }
  }
  return nullptr;
}

BasicBlock::iterator afterAllocas(BasicBlock& Entry) {
  BasicBlock::iterator Where = Entry.getFirstInsertionPt();
  while (Where != Entry.end() && isa<AllocaInst>(*Where)) {
    ++Where;
  }
  return Where;
}

} // namespace

bool zelk::metering::addProfileHooks(Function& F, StringRef SourcePath) {
  if (!Profile) {
    return false;
  }
  if (F.isPresplitCoroutine()) {
    return false; // may resume on another thread, under another stack: its caller's units
  }
  const Hooks H = declareHooks(*F.getParent());
  IRBuilder<> B(&F.getEntryBlock(), afterAllocas(F.getEntryBlock()));
  Value* Token = B.CreateCall(H.Enter, {createDescriptor(F, SourcePath)}, "zelk.profile.token");

  SmallVector<Instruction*, 8> Exits;
  SmallVector<Instruction*, 8> Landings;
  for (BasicBlock& BB : F) {
    if (auto* Ret = dyn_cast<ReturnInst>(BB.getTerminator())) {
      CallInst* Commit = commitBefore(*Ret);
      Exits.push_back(Commit ? static_cast<Instruction*>(Commit) : Ret);
    }
    if (BB.isLandingPad()) {
      Landings.push_back(&*BB.getFirstInsertionPt());
    }
  }
  for (Instruction* Exit : Exits) {
    IRBuilder<>(Exit).CreateCall(H.Exit, {Token});
  }
  for (Instruction* Landing : Landings) {
    IRBuilder<>(Landing).CreateCall(H.Landed, {Token});
  }
  return true;
}
