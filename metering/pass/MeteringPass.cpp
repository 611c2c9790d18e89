//===- MeteringPass.cpp - fuel and signature metering for zelk plug-ins ---===//
//
// Instruments every function compiled into a solver plug-in so that the host
// can bound the work of a call (fuel) and tell afterwards which code ran (the
// execution signature). Each basic block that does work has a cost and a
// 64-bit constant fixed at build time; the pass charges both into two values
// held in registers for the whole function, flushes them into the thread's
// pending counters before anything that leaves the function's control (a
// call, a resume, a return), and commits the counters into the exported
// globals at every exit:
//
//   bb:      pending_fuel += cost(bb); pending_sig ^= constant(bb)
//   call f:  tls_fuel += pending_fuel; tls_sig ^= pending_sig; pending = 0
//            call f
//   ret:     flush as above; call __commit_tls(); ret
//
// That is what each flush hands over; where the sums are formed is free,
// since both are group operations. The pending values are SSA registers,
// and the charges are added on the edges that a frequency spanning forest
// leaves, through build-time potentials per block (ChargePlacement.h): a hot
// loop adds once per turn, not once per block, and a flush adds its block's
// potential. A call in tail position gets its commit before the call, so it
// stays a jump; return blocks shared by several tail calls are first
// duplicated into them. The pass runs at the optimizer-last
// extension point, after inlining, so an inlined body has no exit of its own;
// LLVM invokes that extension point in its -O0 pipeline as well.
//
// A loop's latch adds its turn's charge in place (its exits take it back
// off), and signature constants come from a per-function table
// (ConstantTable.h), so a turn of a call-free loop costs an add and one
// exclusive or with a memory operand. With -zelk-fuel-checks=loops each back
// edge also commits once enough units are pending on it:
//
//   latch -> header:  if (pending >= units) { flush; __commit_tls_in_loop() }
//
// Both counters are hidden local-dynamic thread-locals of the plug-in, so one
// module-base look-up serves both. Their addresses are taken once per
// function (llvm.threadlocal.address), where that dominates every flush and
// outside any loop, so no flush looks them up again.
//
//===----------------------------------------------------------------------===//

#include "ChargePlacement.h"
#include "ConstantTable.h"
#include "LiteralConstants.h"
#include "ProfileHooks.h"
#include "metering/runtime/symbols.h"
#include "support/fnv1a.h"

#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/PostOrderIterator.h"
#include "llvm/ADT/SetVector.h"
#include "llvm/ADT/SmallPtrSet.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/ADT/StringRef.h"
#include "llvm/Analysis/AssumptionCache.h"
#include "llvm/Analysis/InstructionSimplify.h"
#include "llvm/Analysis/LoopInfo.h"
#include "llvm/Analysis/ScalarEvolution.h"
#include "llvm/Analysis/TargetLibraryInfo.h"
#include "llvm/IR/CFG.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Dominators.h"
#include "llvm/IR/EHPersonalities.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/InlineAsm.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/IntrinsicInst.h"
#include "llvm/IR/MDBuilder.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/PassManager.h"
#include "llvm/IR/Verifier.h"
#include "llvm/Passes/PassBuilder.h"
#include "llvm/Passes/PassPlugin.h"
#include "llvm/Support/CommandLine.h"
#include "llvm/Support/FileSystem.h"
#include "llvm/Support/Path.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/TargetParser/Triple.h"
#include "llvm/Transforms/Utils/BasicBlockUtils.h"
#include "llvm/Transforms/Utils/Local.h"

#include <cstdint>
#include <optional>
#include <string>

using namespace llvm;
using zelk::metering::Charge;

namespace {

// Options. Clang parses -mllvm options before -fpass-plugin loads this file,
// so a compile that sets them also loads it early with -Xclang -load.
cl::opt<std::string>
    ProjectRoot("zelk-root",
                cl::desc("Project root: block constants hash source paths relative to it"),
                cl::value_desc("directory"));
cl::opt<bool> PrintStats("zelk-metering-stats",
                         cl::desc("Print what the metering pass did to standard error"));
enum class PlacementKind { Tree, Blocks };
cl::opt<PlacementKind> ChargePlacement(
    "zelk-charge-placement", cl::desc("Where block charges are added (for tests)"),
    cl::init(PlacementKind::Tree),
    cl::values(clEnumValN(PlacementKind::Tree, "tree",
                          "on the edges a frequency spanning forest leaves (default)"),
               clEnumValN(PlacementKind::Blocks, "blocks", "in every charged block")),
    cl::Hidden);
enum class ConstantsKind { Target, Table, Immediate };
cl::opt<ConstantsKind>
    WideConstants("zelk-wide-constants",
                  cl::desc("Where signature charges take their 64-bit constants"),
                  cl::init(ConstantsKind::Target),
                  cl::values(clEnumValN(ConstantsKind::Target, "target",
                                        "the target's cheapest: literal pools on aarch64 "
                                        "(LiteralConstants.h), a table elsewhere (default)"),
                             clEnumValN(ConstantsKind::Table, "table",
                                        "from a table of the function's (ConstantTable.h)"),
                             clEnumValN(ConstantsKind::Immediate, "immediate",
                                        "built in the instruction stream")),
                  cl::Hidden);

enum class FuelChecksKind { Exits, Loops };
cl::opt<FuelChecksKind> FuelChecks(
    "zelk-fuel-checks", cl::desc("Where the fuel is checked"), cl::init(FuelChecksKind::Exits),
    cl::values(clEnumValN(FuelChecksKind::Exits, "exits", "at function exits only (default)"),
               clEnumValN(FuelChecksKind::Loops, "loops",
                          "also on loop back edges, once the units pending there reach "
                          "-zelk-fuel-check-units")));
cl::opt<uint64_t> FuelCheckUnits("zelk-fuel-check-units",
                                 cl::desc("Units pending on a back edge that commit them"),
                                 cl::init(uint64_t{1} << 16));

constexpr const char PassName[] = "zelk-metering";

//===----------------------------------------------------------------------===//
// Block constants: a fixed mix of our own (FNV-1a folded through SplitMix64),
// so the values never change with the LLVM version or the machine.
//===----------------------------------------------------------------------===//

// Stands in for the rare mix that comes out as zero: a zero constant would
// fold nothing into the signature.
constexpr uint64_t ZeroMixReplacement = 0x6a09e667f3bcc909ULL;

uint64_t fnv1a(uint64_t Hash, StringRef Bytes) {
  return zelk::support::fnv1a(Hash, Bytes.bytes_begin(), Bytes.size());
}

uint64_t splitMix64(uint64_t X) {
  X += 0x9e3779b97f4a7c15ULL;
  X = (X ^ (X >> 30)) * 0xbf58476d1ce4e5b9ULL;
  X = (X ^ (X >> 27)) * 0x94d049bb133111ebULL;
  return X ^ (X >> 31);
}

// The constant of block number `Ordinal` (in function order) of `Function`
// defined in `Path`. The NUL separators keep ("ab", "c") apart from ("a", "bc").
uint64_t blockConstant(StringRef Path, StringRef Function, uint64_t Ordinal) {
  uint64_t Hash = fnv1a(zelk::support::kFnv1aOffsetBasis, Path);
  Hash = fnv1a(Hash, StringRef("\0", 1));
  Hash = fnv1a(Hash, Function);
  Hash = fnv1a(Hash, StringRef("\0", 1));
  const uint64_t Mixed = splitMix64(Hash ^ splitMix64(Ordinal));
  return Mixed != 0 ? Mixed : ZeroMixReplacement;
}

// The module's source path as it enters the block constants: relative to
// -zelk-root when one is given, so two checkouts build identical constants.
// A source outside the root contributes its file name only, never a
// machine-specific absolute path. Without a root the path is taken as given.
std::string constantSourcePath(StringRef SourceFileName) {
  if (ProjectRoot.empty()) {
    return SourceFileName.str();
  }
  SmallString<256> Source(SourceFileName);
  sys::fs::make_absolute(Source);
  sys::path::remove_dots(Source, /*remove_dot_dot=*/true);
  SmallString<256> Root(ProjectRoot.getValue());
  sys::fs::make_absolute(Root);
  sys::path::remove_dots(Root, /*remove_dot_dot=*/true);
  StringRef RootRef = StringRef(Root).rtrim('/');
  StringRef SourceRef(Source);
  if (SourceRef.size() > RootRef.size() + 1 && SourceRef.starts_with(RootRef) &&
      SourceRef[RootRef.size()] == '/') {
    return SourceRef.drop_front(RootRef.size() + 1).str();
  }
  return sys::path::filename(SourceRef).str();
}

//===----------------------------------------------------------------------===//
// Block cost: the block's IR instructions, less those that do no work.
//===----------------------------------------------------------------------===//

bool isFreeInstruction(const Instruction& I) {
  if (isa<PHINode>(I) || isa<ReturnInst>(I) || isa<DbgInfoIntrinsic>(I) ||
      isa<PseudoProbeInst>(I)) {
    return true;
  }
  return I.isLifetimeStartOrEnd();
}

uint64_t blockCost(const BasicBlock& BB) {
  uint64_t Cost = 0;
  for (const Instruction& I : BB) {
    if (!isFreeInstruction(I)) {
      ++Cost;
    }
  }
  return Cost;
}

//===----------------------------------------------------------------------===//
// Which functions are instrumented, and which calls leave the function.
//===----------------------------------------------------------------------===//

// Why `F` is not instrumented, or an empty reference when it is.
StringRef skipReason(const Function& F) {
  if (F.isDeclaration()) {
    return "declaration: no body here";
  }
  if (F.hasAvailableExternallyLinkage()) {
    return "available_externally: its body is not emitted into this object";
  }
  const StringRef Name = F.getName();
  if (Name == zelk::metering::kCommitTls || Name == zelk::metering::kCommitTlsInLoop ||
      Name == zelk::metering::kCheckFuel || Name == zelk::metering::kStopOutOfFuel) {
    return "metering runtime: instrumenting it would recurse";
  }
  if (Name.starts_with("__atomic_") || Name.starts_with("__sync_") ||
      Name.starts_with("__aarch64_")) {
    return "compiler atomic support routine: left unmetered";
  }
  if (F.hasFnAttribute(Attribute::Naked)) {
    return "naked: no place for inserted code";
  }
  if (F.hasPersonalityFn() && isFuncletEHPersonality(classifyEHPersonality(F.getPersonalityFn()))) {
    return "funclet exception handling: inserted calls would need funclet bundles";
  }
  return {};
}

// C library routines that neither call back into the plug-in nor unwind, so
// the pending charges can stay in registers across them. The solver's hot
// loop allocates and releases a small list per iteration; flushing around
// each of those calls would cost a thread-local look-up apiece.
bool isOpaqueLeafRoutine(const Function& Callee) {
  if (!Callee.isDeclaration()) {
    return false; // a definition of ours is instrumented and commits
  }
  static constexpr StringRef Leaves[] = {"malloc", "calloc",  "realloc", "free",  "aligned_alloc",
                                         "memcpy", "memmove", "memset",  "memcmp"};
  return is_contained(Leaves, Callee.getName());
}

// A call to code that may commit or stop: anything but an intrinsic, inline
// assembly or a leaf routine of the C library, which run no function of ours.
bool callLeavesFunction(const CallBase& Call) {
  if (Call.isInlineAsm()) {
    return false;
  }
  const Function* Callee = Call.getCalledFunction();
  return Callee == nullptr || (!Callee->isIntrinsic() && !isOpaqueLeafRoutine(*Callee));
}

// Instructions a code generator allows between a tail call and its return.
bool isTransparentBeforeReturn(const Instruction& I) {
  if (isa<DbgInfoIntrinsic>(I) || isa<PseudoProbeInst>(I) || I.isLifetimeStartOrEnd()) {
    return true;
  }
  if (const auto* Intrinsic = dyn_cast<IntrinsicInst>(&I)) {
    return Intrinsic->getIntrinsicID() == Intrinsic::assume;
  }
  return false;
}

// The call marked `tail`/`musttail` whose result `Ret` returns right after it,
// if there is one: such a call is the function's last act, so the commit goes
// before it and the call can stay a jump.
CallInst* tailCallBefore(ReturnInst& Ret) {
  const Value* Returned = Ret.getReturnValue();
  for (Instruction* I = Ret.getPrevNode(); I != nullptr; I = I->getPrevNode()) {
    if (isTransparentBeforeReturn(*I)) {
      continue;
    }
    if (auto* Cast = dyn_cast<BitCastInst>(I); Cast != nullptr && Cast == Returned) {
      Returned = Cast->getOperand(0);
      continue;
    }
    auto* Call = dyn_cast<CallInst>(I);
    if (Call == nullptr || !Call->isTailCall()) {
      return nullptr;
    }
    return (Returned == nullptr || Returned == Call) ? Call : nullptr;
  }
  return nullptr;
}

// Duplicates return blocks that hold nothing but PHIs and the `ret` into
// predecessors that end in a tail call feeding that return. Once a commit is
// inserted the code generator can no longer do this itself, and each such
// call would become a call followed by a return.
unsigned duplicateSharedTailReturns(Function& F) {
  SmallVector<BasicBlock*, 8> Candidates;
  for (BasicBlock& BB : F) {
    auto* Ret = dyn_cast<ReturnInst>(BB.getTerminator());
    if (Ret == nullptr || pred_empty(&BB)) {
      continue;
    }
    const bool OnlyPhisAndReturn = all_of(BB, [&](const Instruction& I) {
      return isa<PHINode>(I) || isa<DbgInfoIntrinsic>(I) || &I == Ret;
    });
    if (OnlyPhisAndReturn) {
      Candidates.push_back(&BB);
    }
  }
  unsigned Duplicated = 0;
  for (BasicBlock* RetBlock : Candidates) {
    auto* Ret = cast<ReturnInst>(RetBlock->getTerminator());
    Value* Returned = Ret->getReturnValue();
    auto* ReturnedPhi = dyn_cast_or_null<PHINode>(Returned);
    if (Returned != nullptr && (ReturnedPhi == nullptr || ReturnedPhi->getParent() != RetBlock)) {
      continue; // the value returned does not come from the predecessor's call
    }
    SmallVector<BasicBlock*, 8> Predecessors(predecessors(RetBlock));
    for (BasicBlock* Pred : Predecessors) {
      auto* Branch = dyn_cast<BranchInst>(Pred->getTerminator());
      if (Branch == nullptr || Branch->isConditional()) {
        continue;
      }
      Instruction* Last = Branch->getPrevNode();
      while (Last != nullptr && isTransparentBeforeReturn(*Last)) {
        Last = Last->getPrevNode();
      }
      auto* Call = dyn_cast_or_null<CallInst>(Last);
      if (Call == nullptr || !Call->isTailCall()) {
        continue;
      }
      Value* Incoming = ReturnedPhi ? ReturnedPhi->getIncomingValueForBlock(Pred) : nullptr;
      if (ReturnedPhi != nullptr && Incoming != Call) {
        continue;
      }
      ReturnInst* NewRet = ReturnInst::Create(F.getContext(), Incoming, Branch);
      NewRet->setDebugLoc(Ret->getDebugLoc());
      Branch->eraseFromParent();
      RetBlock->removePredecessor(Pred, /*KeepOneInputPHIs=*/true);
      ++Duplicated;
    }
    if (pred_empty(RetBlock)) {
      DeleteDeadBlock(RetBlock);
    } else if (RetBlock->getSinglePredecessor() != nullptr) {
      FoldSingleEntryPHINodes(RetBlock);
    }
  }
  return Duplicated;
}

//===----------------------------------------------------------------------===//
// The instrumentation of one function.
//===----------------------------------------------------------------------===//

// The counters are 64-bit words, naturally aligned, on every target we build.
const Align CounterAlign(8);

// The runtime symbols a module's instrumentation refers to.
struct Runtime {
  GlobalVariable* ThreadFuel;
  GlobalVariable* ThreadSignature;
  FunctionCallee Commit;
};

// Declares (or adopts the module's declarations of) the runtime's hidden
// thread-local counters and commit routine. They are defined in the same
// shared object, so local-dynamic TLS and direct calls serve.
GlobalVariable* declareCounter(Module& M, StringRef Name) {
  Type* I64 = Type::getInt64Ty(M.getContext());
  GlobalVariable* Counter = M.getNamedGlobal(Name);
  if (Counter == nullptr) {
    Counter = new GlobalVariable(M, I64, /*isConstant=*/false, GlobalValue::ExternalLinkage,
                                 /*Initializer=*/nullptr, Name, /*InsertBefore=*/nullptr,
                                 GlobalValue::LocalDynamicTLSModel);
  }
  if (Counter->getValueType() != I64 || !Counter->isThreadLocal()) {
    report_fatal_error(Twine(PassName) + ": " + Name + " is declared as something other than " +
                       "a 64-bit thread-local");
  }
  if (Counter->isDeclaration()) {
    Counter->setAlignment(CounterAlign);
    Counter->setVisibility(GlobalValue::HiddenVisibility);
    Counter->setThreadLocalMode(GlobalValue::LocalDynamicTLSModel);
  }
  return Counter;
}

FunctionCallee declareCommit(Module& M, StringRef Name, CallingConv::ID Convention) {
  FunctionCallee Commit = M.getOrInsertFunction(Name, Type::getVoidTy(M.getContext()));
  if (auto* Declared = dyn_cast<Function>(Commit.getCallee());
      Declared && Declared->isDeclaration()) {
    Declared->setVisibility(GlobalValue::HiddenVisibility);
    Declared->addFnAttr(Attribute::NoUnwind);
    Declared->setCallingConv(Convention);
  }
  return Commit;
}

Runtime declareRuntime(Module& M) {
  return Runtime{declareCounter(M, zelk::metering::kThreadFuel),
                 declareCounter(M, zelk::metering::kThreadSignature),
                 declareCommit(M, zelk::metering::kCommitTls, CallingConv::C)};
}

// What the pass did, summed over a module.
struct Statistics {
  unsigned FunctionsInstrumented = 0;
  unsigned FunctionsBare = 0;
  unsigned FunctionsSkipped = 0;
  unsigned BlocksCharged = 0;
  unsigned FlushPoints = 0;
  unsigned Commits = 0;
  unsigned TailReturnsDuplicated = 0;
  unsigned EdgesSplit = 0;
  unsigned ConstantsFromTable = 0;
  unsigned ConstantsFromLiterals = 0;
  unsigned LoopFuelChecks = 0;
  unsigned LoopsCounted = 0;
};

// A place where the pending charges go to the thread's counters: before a
// call, a resume or an exit. At exits a commit follows.
struct FlushSite {
  Instruction* Before;
  bool Commits;
};

// One thread-counter update of a flush, kept until promotion shows whether
// the charge it carries is known to be zero.
struct CounterUpdate {
  LoadInst* Load;
  BinaryOperator* Update; // operand 1 is the pending charge
  StoreInst* Store;

  // Erases the update if it adds nothing; returns whether it stays.
  bool pruneIfZero() {
    const auto* Pending = dyn_cast<ConstantInt>(Update->getOperand(1));
    if (Pending == nullptr || !Pending->isZero()) {
      return true;
    }
    Store->eraseFromParent();
    Update->eraseFromParent();
    Load->eraseFromParent();
    return false;
  }
};

struct EmittedFlush {
  CounterUpdate Fuel;
  CounterUpdate Signature;
};

class FunctionInstrumenter {
public:
  FunctionInstrumenter(Function& F, function_ref<const Runtime&()> GetRuntime, StringRef SourcePath,
                       Statistics& Stats)
      : F(F), GetRuntime(GetRuntime), SourcePath(SourcePath), Stats(Stats),
        I64(Type::getInt64Ty(F.getContext())) {}

  // Returns whether the function changed.
  bool run() {
    const unsigned Duplicated = duplicateSharedTailReturns(F);
    Stats.TailReturnsDuplicated += Duplicated;
    planBlocks();
    collectFlushSites();
    const bool OnlyReturns =
        all_of(Sites, [](const FlushSite& Site) { return isa<ReturnInst>(Site.Before); });
    if (TotalCost == 0 && OnlyReturns) {
      ++Stats.FunctionsBare; // nothing is ever pending here: no charge, no commit
      return Duplicated != 0;
    }
    RT = &GetRuntime();
    placeCharges();
    emitPendingValues();
    if (FuelChecks == FuelChecksKind::Loops) {
      addLoopFuelChecks();
    }
    foldAndPrune();
    loadWideConstants();
    zelk::metering::addProfileHooks(F, SourcePath); // profiling flavour only
    ++Stats.FunctionsInstrumented;
    return true;
  }

private:
  // The charges' 64-bit constants from where the target loads them cheapest.
  void loadWideConstants() {
    const bool AArch64 = Triple(F.getParent()->getTargetTriple()).isAArch64();
    if (WideConstants == ConstantsKind::Target && AArch64) {
      Stats.ConstantsFromLiterals +=
          zelk::metering::loadWideConstantsFromLiteralPools(chargesLeft());
    } else if (WideConstants != ConstantsKind::Immediate) {
      Stats.ConstantsFromTable += zelk::metering::loadWideConstantsFromTable(F, chargesLeft());
    }
  }

  // The two pending values a function carries in registers.
  struct Pending {
    Value* Fuel;
    Value* Signature;
  };

  // Costs and constants are fixed before anything is inserted. A block of
  // cost 0 adds neither.
  void planBlocks() {
    uint64_t Ordinal = 0;
    for (BasicBlock& BB : F) {
      const uint64_t Cost = blockCost(BB);
      const uint64_t Constant = blockConstant(SourcePath, F.getName(), Ordinal++);
      if (Cost != 0) {
        Charges[&BB] = {Cost, Constant};
        ++Stats.BlocksCharged;
      }
      TotalCost += Cost;
    }
  }

  void collectFlushSites() {
    for (BasicBlock& BB : F) {
      for (Instruction& I : BB) {
        if (auto* Ret = dyn_cast<ReturnInst>(&I)) {
          CallInst* TailCall = tailCallBefore(*Ret);
          Sites.push_back({TailCall ? static_cast<Instruction*>(TailCall) : Ret, true});
        } else if (isa<ResumeInst>(I)) {
          Sites.push_back({&I, false});
        } else if (auto* Call = dyn_cast<CallBase>(&I); Call && callLeavesFunction(*Call)) {
          Sites.push_back({&I, false});
        }
      }
    }
    // A tail call is also a call: keep only its committing site.
    SmallPtrSet<Instruction*, 8> Committing;
    for (const FlushSite& Site : Sites) {
      if (Site.Commits) {
        Committing.insert(Site.Before);
      }
    }
    erase_if(Sites, [&](const FlushSite& Site) {
      return !Site.Commits && Committing.contains(Site.Before);
    });
    for (const FlushSite& Site : Sites) {
      SitesByBlock[Site.Before->getParent()].push_back(Site);
    }
  }

  // Potentials from a frequency spanning forest, and a block of its own for
  // each rarely taken critical edge that adds a charge (ChargePlacement.h).
  void placeCharges() {
    SmallPtrSet<const BasicBlock*, 16> Flushing;
    for (const auto& [Block, BlockSites] : SitesByBlock) {
      Flushing.insert(Block);
    }
    zelk::metering::Placement Placement = ChargePlacement == PlacementKind::Tree
                                              ? zelk::metering::placeCharges(F, Charges, Flushing)
                                              : zelk::metering::placeChargesInBlocks(F);
    Potentials = std::move(Placement.Potentials);
    for (const auto& [From, Index] : Placement.EdgesToSplit) {
      const Charge FromPotential = Potentials.lookup(From);
      if (BasicBlock* Middle =
              SplitCriticalEdge(From->getTerminator(), Index,
                                CriticalEdgeSplittingOptions().setMergeIdenticalEdges())) {
        Potentials[Middle] = FromPotential; // From -> Middle adds nothing
        ++Stats.EdgesSplit;
      }
    }
  }

  // What the edge `From` -> `To` adds; an unreachable source adds nothing,
  // since it never runs.
  Charge edgeCharge(const BasicBlock* From, const BasicBlock* To) const {
    const auto FromPotential = Potentials.find(From);
    if (FromPotential == Potentials.end()) {
      return {};
    }
    return zelk::metering::edgeCharge(FromPotential->second, Charges.lookup(To),
                                      Potentials.lookup(To));
  }

  // Builds the pending values in SSA form: a PHI where blocks join, the
  // edge charges where the forest leaves them, and a flush at every site,
  // which hands the thread's counters the value plus the block's potential
  // (the exact charge since the previous flush) and leaves the value that
  // stands for nothing pending.
  void emitPendingValues() {
    DominatorTree DT(F);
    LoopInfo Loops(DT);
    countConstantTurns(DT, Loops);
    for (BasicBlock& BB : F) {
      if (&BB != &F.getEntryBlock() && BB.getUniquePredecessor() == nullptr && !pred_empty(&BB) &&
          Potentials.contains(&BB)) {
        const unsigned Count = pred_size(&BB);
        auto* Fuel = PHINode::Create(I64, Count, "zelk.fuel", BB.begin());
        auto* Signature = PHINode::Create(I64, Count, "zelk.sig", BB.begin());
        Created.insert(Fuel);
        Created.insert(Signature);
        Joins[&BB] = {Fuel, Signature};
      }
    }
    for (BasicBlock* BB : ReversePostOrderTraversal<Function*>(&F)) {
      emitBlock(*BB, valueOnEntry(*BB));
      chargeBackEdgeInLatch(*BB, Loops);
    }
    for (BasicBlock& BB : F) {
      if (!Potentials.contains(&BB)) {
        emitBlock(BB, constant({})); // never runs: any value serves
      }
    }
    for (BasicBlock& BB : F) {
      const auto Join = Joins.find(&BB);
      if (Join == Joins.end()) {
        continue;
      }
      for (BasicBlock* From : predecessors(&BB)) {
        const Pending In = valueAlong(*From, BB);
        cast<PHINode>(Join->second.Fuel)->addIncoming(In.Fuel, From);
        cast<PHINode>(Join->second.Signature)->addIncoming(In.Signature, From);
      }
    }
  }

  Pending valueOnEntry(BasicBlock& BB) {
    if (&BB == &F.getEntryBlock()) {
      return constant(zelk::metering::edgeCharge({}, Charges.lookup(&BB), Potentials.lookup(&BB)));
    }
    if (const auto Join = Joins.find(&BB); Join != Joins.end()) {
      return Join->second;
    }
    return valueAlong(*BB.getUniquePredecessor(), BB);
  }

  // The value on the edge `From` -> `To`: added on the way in when `To` has
  // no other predecessor, else at the end of `From`.
  Pending valueAlong(BasicBlock& From, BasicBlock& To) {
    const auto Key = std::make_pair(&From, &To);
    if (const auto Known = Along.find(Key); Known != Along.end()) {
      return Known->second;
    }
    const Pending Out = Exits.lookup(&From);
    const Charge Offset = ExitOffsets.lookup(&From);
    const Charge Edge = countedEdgeCharge(From, To);
    const Charge Added{Edge.Fuel - Offset.Fuel, Edge.Signature ^ Offset.Signature};
    IRBuilder<> B(To.getUniquePredecessor() == &From ? &*To.getFirstInsertionPt()
                                                     : From.getTerminator());
    const Pending In{
        created(B.CreateAdd(Out.Fuel, B.getInt64(Added.Fuel), "zelk.fuel.charged")),
        created(B.CreateXor(Out.Signature, B.getInt64(Added.Signature), "zelk.sig.charged"))};
    // Folding would see through the latch's charge to the value before it,
    // which the charge in place is there to keep dead.
    if (Offset.Fuel != 0 && Added.Fuel != 0) {
      keepUnfolded(In.Fuel);
    }
    if (Offset.Signature != 0 && Added.Signature != 0) {
      keepUnfolded(In.Signature);
    }
    Along[Key] = In;
    return In;
  }

  void keepUnfolded(Value* V) {
    if (auto* I = dyn_cast<Instruction>(V)) {
      KeptUnfolded.insert(I);
    }
  }

  void emitBlock(BasicBlock& BB, Pending Carried) {
    const Charge Potential = Potentials.lookup(&BB);
    for (const FlushSite& Site : SitesByBlock.lookup(&BB)) {
      IRBuilder<> B(Site.Before);
      Value* Fuel = created(B.CreateAdd(Carried.Fuel, B.getInt64(Potential.Fuel), "zelk.fuel.due"));
      Value* Signature =
          created(B.CreateXor(Carried.Signature, B.getInt64(Potential.Signature), "zelk.sig.due"));
      Flushes.push_back({emitCounterUpdate(B, RT->ThreadFuel, Instruction::Add, Fuel),
                         emitCounterUpdate(B, RT->ThreadSignature, Instruction::Xor, Signature)});
      if (Site.Commits) {
        B.CreateCall(RT->Commit);
        ++Stats.Commits;
      }
      // Nothing pending: the value that the potential turns into zero.
      Carried = constant({0 - Potential.Fuel, Potential.Signature});
    }
    Exits[&BB] = Carried;
  }

  // With fuel checks on loops: every back edge commits once the units
  // pending on it (in registers, and in the thread's counter when the loop
  // flushes into it) reach FuelCheckUnits, so a loop without calls cannot
  // run on past an exhausted budget. The check is a compare and a branch
  // per turn (the potential folds into the bound); the commit, taken once
  // per FuelCheckUnits units, flushes and starts the pending values afresh.
  void addLoopFuelChecks() {
    const DominatorTree DT(F);
    const LoopInfo Loops(DT);
    SmallVector<std::pair<BasicBlock*, const Loop*>, 16> BackEdges; // (latch, loop)
    for (const Loop* L : Loops.getLoopsInPreorder()) {
      SmallVector<BasicBlock*, 4> Latches;
      L->getLoopLatches(Latches);
      for (BasicBlock* Latch : Latches) {
        if (Potentials.contains(Latch) && Joins.contains(L->getHeader())) {
          BackEdges.push_back({Latch, L});
        }
      }
    }
    for (const auto& [Latch, L] : BackEdges) {
      const bool Flushes =
          any_of(L->blocks(), [&](const BasicBlock* BB) { return SitesByBlock.contains(BB); });
      addFuelCheck(*Latch, *L->getHeader(), Flushes);
      ++Stats.LoopFuelChecks;
    }
  }

  void addFuelCheck(BasicBlock& Latch, BasicBlock& Header, bool LoopFlushes) {
    const Pending Join = Joins.lookup(&Header);
    auto* FuelJoin = cast<PHINode>(Join.Fuel);
    auto* SignatureJoin = cast<PHINode>(Join.Signature);
    const Pending In{FuelJoin->getIncomingValueForBlock(&Latch),
                     SignatureJoin->getIncomingValueForBlock(&Latch)};
    const Charge Potential = Potentials.lookup(&Header);
    BasicBlock* Check = SplitEdge(&Latch, &Header);
    Check->setName("zelk.fuel.check");
    BasicBlock* Commit =
        BasicBlock::Create(F.getContext(), "zelk.fuel.commit", &F, Header.getNextNode());

    IRBuilder<> B(Check->getTerminator());
    Value* Owed = In.Fuel;
    if (LoopFlushes) {
      LoadInst* Flushed =
          B.CreateAlignedLoad(I64, RT->ThreadFuel, CounterAlign, "zelk.fuel.flushed");
      CounterReads.push_back(Flushed);
      Owed = created(B.CreateAdd(Flushed, Owed));
    }
    // owed + potential >= units, with the potential moved to the bound.
    Value* Due = B.CreateICmpSGE(
        Owed, B.getInt64(static_cast<int64_t>(FuelCheckUnits.getValue()) - Potential.Fuel),
        "zelk.fuel.due.check");
    MDBuilder Weights(F.getContext());
    B.CreateCondBr(Due, Commit, &Header, Weights.createUnlikelyBranchWeights());
    Check->getTerminator()->eraseFromParent();

    B.SetInsertPoint(Commit);
    Value* Fuel = created(B.CreateAdd(In.Fuel, B.getInt64(Potential.Fuel), "zelk.fuel.due"));
    Value* Signature =
        created(B.CreateXor(In.Signature, B.getInt64(Potential.Signature), "zelk.sig.due"));
    Flushes.push_back({emitCounterUpdate(B, RT->ThreadFuel, Instruction::Add, Fuel),
                       emitCounterUpdate(B, RT->ThreadSignature, Instruction::Xor, Signature)});
    // Declared only where used: a hidden declaration is an undefined symbol.
    // It keeps nearly every register, so the loop around it needs none saved.
    B.CreateCall(
         declareCommit(*F.getParent(), zelk::metering::kCommitTlsInLoop, CallingConv::PreserveMost))
        ->setCallingConv(CallingConv::PreserveMost);
    B.CreateBr(&Header);
    ++Stats.Commits;

    // The commit leaves nothing pending; the program's values pass as they are.
    const Pending Afresh = constant({0 - Potential.Fuel, Potential.Signature});
    for (PHINode& Phi : Header.phis()) {
      Value* Incoming = &Phi == FuelJoin        ? Afresh.Fuel
                        : &Phi == SignatureJoin ? Afresh.Signature
                                                : Phi.getIncomingValueForBlock(Check);
      Phi.addIncoming(Incoming, Commit);
    }
  }

  // A loop that turns a number of times known at build time, is left only
  // through its latch, by a way out that is its target's only way in, and
  // flushes nothing: its back edge adds nothing, and the way out adds what
  // the back edge would have added on every turn but the last, multiplied
  // out (an exclusive or repeated an even number of times is none). Without
  // fuel checks on loops only: those read the value the back edge carries;
  // and not in the plain placement, which the tests compare this one with.
  struct CountedTurns {
    const BasicBlock* Header;
    uint64_t BackEdgesTaken;
  };

  void countConstantTurns(DominatorTree& DT, LoopInfo& Loops) {
    if (FuelChecks == FuelChecksKind::Loops || ChargePlacement == PlacementKind::Blocks) {
      return;
    }
    TargetLibraryInfoImpl LibraryInfo(Triple(F.getParent()->getTargetTriple()));
    TargetLibraryInfo Library(LibraryInfo, &F);
    AssumptionCache Assumptions(F);
    ScalarEvolution Evolution(F, Library, Assumptions, DT, Loops);
    for (const Loop* L : Loops.getLoopsInPreorder()) {
      BasicBlock* Latch = L->getLoopLatch();
      const BasicBlock* Exit = L->getExitBlock();
      if (Latch == nullptr || Exit == nullptr || L->getExitingBlock() != Latch ||
          Exit->getSinglePredecessor() != Latch ||
          any_of(L->blocks(), [&](const BasicBlock* BB) { return SitesByBlock.contains(BB); })) {
        continue;
      }
      const unsigned Turns = Evolution.getSmallConstantTripCount(L, Latch);
      if (Turns >= 2) {
        Counted[Latch] = {L->getHeader(), Turns - 1};
        ++Stats.LoopsCounted;
      }
    }
  }

  // What the edge adds, with a counted loop's turns moved to its way out.
  Charge countedEdgeCharge(const BasicBlock& From, const BasicBlock& To) const {
    const Charge Edge = edgeCharge(&From, &To);
    const auto Loop = Counted.find(&From);
    if (Loop == Counted.end()) {
      return Edge;
    }
    if (&To == Loop->second.Header) {
      return {};
    }
    const Charge Back = edgeCharge(&From, Loop->second.Header);
    const uint64_t Taken = Loop->second.BackEdgesTaken;
    return {Edge.Fuel + Back.Fuel * Taken, Edge.Signature ^ (Taken % 2 != 0 ? Back.Signature : 0)};
  }

  // A loop's latch adds its back edge's charge in place, at its end, and its
  // other ways out take that charge back off. Otherwise both the value before
  // and after the charge stay live to the end of the turn, and the code
  // generator copies a register per counter and turn; the exits, which the
  // loop leaves once, then carry the difference instead.
  void chargeBackEdgeInLatch(BasicBlock& Latch, const LoopInfo& Loops) {
    const Loop* L = Loops.getLoopFor(&Latch);
    if (L == nullptr || !L->isLoopLatch(&Latch) || Latch.getTerminator()->getNumSuccessors() < 2 ||
        !Potentials.contains(&Latch) || Counted.contains(&Latch)) {
      return;
    }
    const Charge Back = edgeCharge(&Latch, L->getHeader());
    if (Back.isZero()) {
      return;
    }
    const Pending Out = Exits.lookup(&Latch);
    IRBuilder<> B(Latch.getTerminator());
    Value* Fuel = created(B.CreateAdd(Out.Fuel, B.getInt64(Back.Fuel), "zelk.fuel.turn"));
    if (isa<Instruction>(Fuel)) {
      auto* Opaque = InlineAsm::get(FunctionType::get(I64, {I64}, false), "", "=r,0", false);
      Fuel = B.CreateCall(FunctionType::get(I64, {I64}, false), Opaque, {Fuel}, "zelk.fuel.opaque");
    }
    Exits[&Latch] = {
        Fuel, created(B.CreateXor(Out.Signature, B.getInt64(Back.Signature), "zelk.sig.turn"))};
    ExitOffsets[&Latch] = Back;
  }

  Pending constant(const Charge& C) const {
    return {ConstantInt::get(I64, C.Fuel), ConstantInt::get(I64, C.Signature)};
  }

  // Records what the pass created (constant folding may have made nothing).
  Value* created(Value* V) {
    if (auto* I = dyn_cast<Instruction>(V)) {
      Created.insert(I);
    }
    return V;
  }

  CounterUpdate emitCounterUpdate(IRBuilder<>& B, GlobalVariable* Counter,
                                  Instruction::BinaryOps Op, Value* Pending) {
    LoadInst* Current =
        B.CreateAlignedLoad(I64, Counter, CounterAlign, Counter->getName() + ".old");
    auto* Update =
        cast<BinaryOperator>(B.CreateBinOp(Op, Current, Pending, Counter->getName() + ".new"));
    StoreInst* Store = B.CreateAlignedStore(Update, Counter, CounterAlign);
    return {Current, Update, Store};
  }

  // Folds the charge arithmetic, drops the thread-counter updates whose
  // charge is known to be zero, and pins the counters' addresses.
  void foldAndPrune() {
    foldCreated();
    SmallVector<CounterUpdate*, 32> Kept;
    for (EmittedFlush& Flush : Flushes) {
      const bool FuelKept = Flush.Fuel.pruneIfZero();
      const bool SignatureKept = Flush.Signature.pruneIfZero();
      Stats.FlushPoints += (FuelKept || SignatureKept) ? 1 : 0;
      if (FuelKept) {
        Kept.push_back(&Flush.Fuel);
      }
      if (SignatureKept) {
        Kept.push_back(&Flush.Signature);
        Survivors.push_back(Flush.Signature.Update);
      }
    }
    pinCounterAddresses(Kept, DominatorTree(F));
  }

  // The charge arithmetic and counter updates that folding left.
  SmallVector<BinaryOperator*, 32> chargesLeft() const {
    SmallVector<BinaryOperator*, 32> Left;
    for (const WeakTrackingVH& Survivor : Survivors) {
      if (auto* Charge = dyn_cast_or_null<BinaryOperator>(Survivor)) {
        Left.push_back(Charge);
      }
    }
    return Left;
  }

  // Takes each counter's thread-local address once, where it dominates every
  // update and outside any loop, so one look-up serves the whole function.
  // A coroutine before splitting may resume on another thread: there every
  // update keeps its own look-up.
  void pinCounterAddresses(ArrayRef<CounterUpdate*> Kept, const DominatorTree& DT) {
    if (Kept.empty() || F.isPresplitCoroutine()) {
      return;
    }
    BasicBlock* Where = Kept.front()->Load->getParent();
    for (const CounterUpdate* Update : Kept) {
      Where = DT.findNearestCommonDominator(Where, Update->Load->getParent());
    }
    for (LoadInst* Read : CounterReads) {
      Where = DT.findNearestCommonDominator(Where, Read->getParent());
    }
    const LoopInfo Loops(DT);
    while (const Loop* L = Loops.getLoopFor(Where)) {
      Where = DT.getNode(L->getHeader())->getIDom()->getBlock();
    }
    IRBuilder<> B(Where, firstUpdateOrInsertionPoint(*Where, Kept));
    SmallDenseMap<Value*, Value*, 2> Pinned;
    for (CounterUpdate* Update : Kept) {
      Value* Counter = Update->Load->getOperand(0);
      Value*& Address = Pinned[Counter];
      if (Address == nullptr) {
        Address = B.CreateThreadLocalAddress(Counter);
        Address->setName(Counter->getName() + ".address");
      }
      Update->Load->setOperand(0, Address);
      Update->Store->setOperand(1, Address);
    }
    for (LoadInst* Read : CounterReads) {
      if (Value* Address = Pinned.lookup(Read->getOperand(0))) {
        Read->setOperand(0, Address);
      }
    }
  }

  // Just before the first of the updates in `BB`, or where `BB` can take new
  // instructions when it holds none.
  static BasicBlock::iterator firstUpdateOrInsertionPoint(BasicBlock& BB,
                                                          ArrayRef<CounterUpdate*> Updates) {
    SmallPtrSet<const Instruction*, 32> Loads;
    for (const CounterUpdate* Update : Updates) {
      Loads.insert(Update->Load);
    }
    for (Instruction& I : BB) {
      if (Loads.contains(&I)) {
        return I.getIterator();
      }
    }
    return BB.getFirstInsertionPt();
  }

  // Simplifies the charge arithmetic and the PHIs that promotion created
  // until nothing changes, then deletes what no flush uses any more.
  void foldCreated() {
    const SimplifyQuery Query(F.getParent()->getDataLayout());
    bool Changed = true;
    while (Changed) {
      Changed = false;
      for (Instruction* I : Created.takeVector()) {
        if (Value* Simpler = KeptUnfolded.contains(I) ? nullptr : simplifyInstruction(I, Query)) {
          I->replaceAllUsesWith(Simpler);
          I->eraseFromParent();
          Changed = true;
        } else {
          Created.insert(I);
        }
      }
    }
    for (Instruction* I : Created.takeVector()) {
      if (I->use_empty()) {
        Dead.push_back(I);
      } else {
        Survivors.push_back(I);
      }
    }
    RecursivelyDeleteTriviallyDeadInstructions(Dead);
  }

  Function& F;
  function_ref<const Runtime&()> GetRuntime;
  const Runtime* RT = nullptr;
  StringRef SourcePath;
  Statistics& Stats;
  Type* I64;

  DenseMap<const BasicBlock*, Charge> Charges;
  uint64_t TotalCost = 0;
  SmallVector<FlushSite, 16> Sites;
  DenseMap<const BasicBlock*, SmallVector<FlushSite, 2>> SitesByBlock;
  DenseMap<const BasicBlock*, Charge> Potentials;
  DenseMap<BasicBlock*, Pending> Joins;
  DenseMap<const BasicBlock*, Pending> Exits;
  DenseMap<const BasicBlock*, Charge> ExitOffsets;   // already added to the exit value
  DenseMap<const BasicBlock*, CountedTurns> Counted; // by latch
  SmallPtrSet<Instruction*, 8> KeptUnfolded;
  DenseMap<std::pair<BasicBlock*, BasicBlock*>, Pending> Along;
  SmallSetVector<Instruction*, 32> Created;
  SmallVector<EmittedFlush, 32> Flushes;
  SmallVector<LoadInst*, 4> CounterReads; // loop fuel checks' reads of the thread's fuel
  SmallVector<WeakTrackingVH, 16> Dead;
  SmallVector<WeakTrackingVH, 32> Survivors; // left by folding; deletion nulls them
};

void printStatistics(StringRef SourcePath, const Statistics& Stats) {
  errs() << PassName << ": " << SourcePath << ": instrumented=" << Stats.FunctionsInstrumented
         << " bare=" << Stats.FunctionsBare << " skipped=" << Stats.FunctionsSkipped
         << " blocks-charged=" << Stats.BlocksCharged << " flushes=" << Stats.FlushPoints
         << " commits=" << Stats.Commits
         << " tail-returns-duplicated=" << Stats.TailReturnsDuplicated
         << " edges-split=" << Stats.EdgesSplit
         << " constants-from-table=" << Stats.ConstantsFromTable
         << " constants-from-literals=" << Stats.ConstantsFromLiterals
         << " loop-fuel-checks=" << Stats.LoopFuelChecks << " loops-counted=" << Stats.LoopsCounted
         << "\n";
}

} // namespace

//===----------------------------------------------------------------------===//
// The pass and its registration.
//===----------------------------------------------------------------------===//

namespace zelk {

struct MeteringPass : PassInfoMixin<MeteringPass> {
  PreservedAnalyses run(Module& M, ModuleAnalysisManager&) {
    const std::string SourcePath = constantSourcePath(M.getSourceFileName());
    Statistics Stats;
    bool Changed = false;
    std::optional<Runtime> RT;
    for (Function& F : M) {
      const StringRef Reason = skipReason(F);
      if (!Reason.empty()) {
        if (!F.isDeclaration()) {
          ++Stats.FunctionsSkipped;
          if (PrintStats) {
            errs() << PassName << ": skipped " << F.getName() << ": " << Reason << "\n";
          }
        }
        continue;
      }
      auto GetRuntime = [&]() -> const Runtime& {
        if (!RT) {
          RT = declareRuntime(M); // only modules with metered code refer to it
        }
        return *RT;
      };
      if (FunctionInstrumenter(F, GetRuntime, SourcePath, Stats).run()) {
        Changed = true;
        // Release builds of clang skip the IR verifier; a mistake here must
        // not become a silent miscompile.
        if (verifyFunction(F, &errs())) {
          report_fatal_error(Twine(PassName) + ": instrumenting " + F.getName() +
                             " produced invalid IR");
        }
      }
    }
    if (PrintStats) {
      printStatistics(SourcePath, Stats);
    }
    return Changed ? PreservedAnalyses::none() : PreservedAnalyses::all();
  }

  // Runs on optnone functions and at -O0 as well: unmetered code is a bug.
  static bool isRequired() { return true; }
};

} // namespace zelk

namespace {

void registerCallbacks(PassBuilder& PB) {
  PB.registerOptimizerLastEPCallback(
      [](ModulePassManager& MPM, OptimizationLevel) { MPM.addPass(zelk::MeteringPass()); });
  PB.registerPipelineParsingCallback(
      [](StringRef Name, ModulePassManager& MPM, ArrayRef<PassBuilder::PipelineElement>) {
        if (Name != PassName) {
          return false;
        }
        MPM.addPass(zelk::MeteringPass());
        return true;
      });
}

} // namespace

extern "C" LLVM_ATTRIBUTE_WEAK PassPluginLibraryInfo llvmGetPassPluginInfo() {
  return {LLVM_PLUGIN_API_VERSION, "ZelkMetering", "1", registerCallbacks};
}
