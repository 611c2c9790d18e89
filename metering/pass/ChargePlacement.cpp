//===- ChargePlacement.cpp - potentials from a frequency spanning forest --===//
#include "ChargePlacement.h"

#include "llvm/ADT/PostOrderIterator.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/Analysis/BlockFrequencyInfo.h"
#include "llvm/Analysis/BranchProbabilityInfo.h"
#include "llvm/Analysis/CFG.h"
#include "llvm/Analysis/LoopInfo.h"
#include "llvm/IR/CFG.h"
#include "llvm/IR/Dominators.h"
#include "llvm/Support/MathExtras.h"

#include <algorithm>
#include <numeric>
#include <vector>

using namespace llvm;

namespace zelk::metering {
namespace {

// A candidate forest edge between two nodes: blocks, and after them the
// latches' exits (see placeCharges).
struct Edge {
  unsigned From;
  unsigned To;
  uint64_t Frequency;
  uint64_t Weight; // what a charge here would cost: the frequency times its weight below
  bool InLatch;    // a latch's own turn, which joins after the other edges of its weight
  unsigned Order;  // ties go to the earlier edge, so the choice is deterministic
};

bool joinsEarlier(const Edge& A, const Edge& B) {
  if (A.Weight != B.Weight) {
    return A.Weight > B.Weight;
  }
  if (A.InLatch != B.InLatch) {
    return B.InLatch;
  }
  return A.Order < B.Order;
}

// What a charge costs on an edge, in eighths: an add and an exclusive or
// where the edge has a block to itself at one end; on a critical edge a
// block of its own as well, and often a jump. The critical edge weighs only
// an eighth more, since the code generator lays many such blocks out where
// they need no jump; it is enough that a loop's back edge, estimated to be
// taken at least eight times in nine that its latch runs, outweighs the
// latch's own turn. (Weighed by the instructions, 2 against 3, the product
// runs more of them: the estimates make too many edges look critical and
// hot.)
constexpr uint64_t kChargeWeight = 8;
constexpr uint64_t kCriticalChargeWeight = 9;

// Union-find over block indices.
class Components {
public:
  explicit Components(size_t Count) : Parent(Count) { std::iota(Parent.begin(), Parent.end(), 0u); }

  // Joins the components of `A` and `B`; false when they were one already.
  bool join(unsigned A, unsigned B) {
    A = find(A);
    B = find(B);
    if (A == B) {
      return false;
    }
    Parent[B] = A;
    return true;
  }

private:
  unsigned find(unsigned X) {
    while (Parent[X] != X) {
      Parent[X] = Parent[Parent[X]];
      X = Parent[X];
    }
    return X;
  }

  std::vector<unsigned> Parent;
};

// A forest edge as seen from one end: the other end, and whether the edge
// runs from this end to it.
struct ForestLink {
  unsigned Other;
  bool Outgoing;
};

} // namespace

// A loop latch with a choice of ways out adds its turn's charge in place, at
// its end (MeteringPass.cpp), so the forest sees it as two nodes: the latch,
// and its exit, which every edge out of the latch leaves from, joined by an
// edge of the latch's frequency that is never critical. When that edge keeps the turn's
// charge, the back edge and the ways out of the loop are free to join the
// forest, and a loop left through its latch carries nothing on the way out.
Placement placeCharges(Function& F, const DenseMap<const BasicBlock*, Charge>& Charges,
                       const SmallPtrSetImpl<const BasicBlock*>& Flushing) {
  const DominatorTree DT(F);
  const LoopInfo Loops(DT);
  const BranchProbabilityInfo Probabilities(F, Loops);
  const BlockFrequencyInfo Frequencies(F, Probabilities, Loops);

  std::vector<BasicBlock*> Blocks;
  DenseMap<const BasicBlock*, unsigned> Index;
  for (BasicBlock* BB : ReversePostOrderTraversal<Function*>(&F)) {
    Index[BB] = Blocks.size();
    Blocks.push_back(BB);
  }
  // The latches' exit nodes, numbered after the blocks.
  DenseMap<const BasicBlock*, unsigned> LatchExit;
  std::vector<unsigned> ExitOf; // node - Blocks.size() -> block
  for (unsigned Block = 0; Block < Blocks.size(); ++Block) {
    const BasicBlock* BB = Blocks[Block];
    const Loop* L = Loops.getLoopFor(BB);
    if (L != nullptr && L->isLoopLatch(BB) && !Flushing.contains(BB) &&
        BB->getTerminator()->getNumSuccessors() >= 2) {
      LatchExit[BB] = Blocks.size() + ExitOf.size();
      ExitOf.push_back(Block);
    }
  }
  const size_t Nodes = Blocks.size() + ExitOf.size();

  // Candidate edges: distinct, none leaving a flushing block, and no
  // self-loop but one through a latch's exit.
  std::vector<Edge> Edges;
  const auto Add = [&](unsigned From, unsigned To, uint64_t Frequency, bool Critical,
                       bool InLatch) {
    const uint64_t Cost = Critical ? kCriticalChargeWeight : kChargeWeight;
    Edges.push_back({From, To, Frequency, SaturatingMultiply(Frequency, Cost), InLatch,
                     static_cast<unsigned>(Edges.size())});
  };
  for (BasicBlock* From : Blocks) {
    if (Flushing.contains(From)) {
      continue;
    }
    const uint64_t FromFrequency = Frequencies.getBlockFreq(From).getFrequency();
    const auto Exit = LatchExit.find(From);
    const unsigned Source = Exit != LatchExit.end() ? Exit->second : Index[From];
    if (Exit != LatchExit.end()) {
      Add(Index[From], Source, FromFrequency, /*Critical=*/false, /*InLatch=*/true);
    }
    SmallPtrSet<const BasicBlock*, 4> Seen;
    for (const BasicBlock* To : successors(From)) {
      if ((To == From && Exit == LatchExit.end()) || !Seen.insert(To).second) {
        continue;
      }
      const uint64_t Frequency = Probabilities.getEdgeProbability(From, To).scale(FromFrequency);
      const bool Critical =
          From->getTerminator()->getNumSuccessors() > 1 && To->getSinglePredecessor() == nullptr;
      Add(Source, Index.lookup(To), Frequency, Critical, /*InLatch=*/false);
    }
  }
  std::sort(Edges.begin(), Edges.end(), joinsEarlier);

  Components Joined(Nodes);
  std::vector<SmallVector<ForestLink, 4>> Forest(Nodes);
  for (const Edge& E : Edges) {
    if (Joined.join(E.From, E.To)) {
      Forest[E.From].push_back({E.To, true});
      Forest[E.To].push_back({E.From, false});
    }
  }

  // Each tree's root (the entry first) takes its own charge as potential,
  // so a value reaching it from a flush is zero; the rest follow from the
  // tree edges adding nothing. A latch's exit costs nothing of its own.
  const auto ChargeOf = [&](unsigned Node) {
    return Node < Blocks.size() ? Charges.lookup(Blocks[Node]) : Charge{};
  };
  std::vector<Charge> Potential(Nodes);
  std::vector<bool> Done(Nodes, false);
  SmallVector<unsigned, 32> Pending;
  for (unsigned Root = 0; Root < Nodes; ++Root) {
    if (Done[Root]) {
      continue;
    }
    Done[Root] = true;
    Potential[Root] = ChargeOf(Root);
    Pending.push_back(Root);
    while (!Pending.empty()) {
      const unsigned Node = Pending.pop_back_val();
      const Charge Known = Potential[Node];
      for (const ForestLink& Link : Forest[Node]) {
        if (Done[Link.Other]) {
          continue;
        }
        Done[Link.Other] = true;
        // Node -> Other adds nothing: P(Other) = P(Node) + charge(Other);
        // Other -> Node adds nothing: P(Other) = P(Node) - charge(Node).
        const Charge Step = Link.Outgoing ? ChargeOf(Link.Other) : ChargeOf(Node);
        Potential[Link.Other] = {Link.Outgoing ? Known.Fuel + Step.Fuel : Known.Fuel - Step.Fuel,
                                 Known.Signature ^ Step.Signature};
        Pending.push_back(Link.Other);
      }
    }
  }

  Placement Result;
  for (unsigned Block = 0; Block < Blocks.size(); ++Block) {
    Result.Potentials[Blocks[Block]] = Potential[Block];
  }
  // A critical edge that adds a charge gets a block of its own when it is
  // taken at most a quarter as often as its source runs. Out of a latch it
  // adds what its exit's potential leaves, the turn's charge having been
  // added in place.
  for (const Edge& E : Edges) {
    if (E.InLatch) {
      continue;
    }
    BasicBlock* From =
        E.From < Blocks.size() ? Blocks[E.From] : Blocks[ExitOf[E.From - Blocks.size()]];
    const BasicBlock* To = Blocks[E.To];
    const Charge Added = edgeCharge(Potential[E.From], Charges.lookup(To), Potential[E.To]);
    if (Added.isZero() || E.Frequency > Frequencies.getBlockFreq(From).getFrequency() / 4) {
      continue;
    }
    const Instruction* Terminator = From->getTerminator();
    for (unsigned Successor = 0; Successor < Terminator->getNumSuccessors(); ++Successor) {
      if (Terminator->getSuccessor(Successor) == To) {
        if (isCriticalEdge(Terminator, Successor, /*AllowIdenticalEdges=*/true)) {
          Result.EdgesToSplit.push_back({From, Successor});
        }
        break;
      }
    }
  }
  // In block order, so the new blocks come out the same on every build.
  std::sort(Result.EdgesToSplit.begin(), Result.EdgesToSplit.end(),
            [&](const auto& A, const auto& B) {
              return A.first != B.first ? Index.lookup(A.first) < Index.lookup(B.first)
                                        : A.second < B.second;
            });
  return Result;
}

Placement placeChargesInBlocks(Function& F) {
  Placement Result;
  for (const BasicBlock* BB : ReversePostOrderTraversal<Function*>(&F)) {
    Result.Potentials[BB] = {};
  }
  return Result;
}

} // namespace zelk::metering
