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

#include <algorithm>
#include <numeric>
#include <vector>

using namespace llvm;

namespace zelk::metering {
namespace {

struct Edge {
  unsigned From;
  unsigned To;
  uint64_t Frequency;
  unsigned Order; // ties go to the earlier edge, so the choice is deterministic
};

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

  // Candidate edges: distinct, no self-loops, none leaving a flushing block.
  std::vector<Edge> Edges;
  for (BasicBlock* From : Blocks) {
    if (Flushing.contains(From)) {
      continue;
    }
    const uint64_t FromFrequency = Frequencies.getBlockFreq(From).getFrequency();
    SmallPtrSet<const BasicBlock*, 4> Seen;
    for (const BasicBlock* To : successors(From)) {
      if (To == From || !Seen.insert(To).second) {
        continue;
      }
      const uint64_t Frequency = Probabilities.getEdgeProbability(From, To).scale(FromFrequency);
      Edges.push_back(
          {Index[From], Index.lookup(To), Frequency, static_cast<unsigned>(Edges.size())});
    }
  }
  std::sort(Edges.begin(), Edges.end(), [](const Edge& A, const Edge& B) {
    return A.Frequency != B.Frequency ? A.Frequency > B.Frequency : A.Order < B.Order;
  });

  Components Joined(Blocks.size());
  std::vector<SmallVector<ForestLink, 4>> Forest(Blocks.size());
  for (const Edge& E : Edges) {
    if (Joined.join(E.From, E.To)) {
      Forest[E.From].push_back({E.To, true});
      Forest[E.To].push_back({E.From, false});
    }
  }

  // Each tree's root (the entry first) takes its own charge as potential,
  // so a value reaching it from a flush is zero; the rest follow from the
  // tree edges adding nothing.
  const auto ChargeOf = [&](unsigned Block) { return Charges.lookup(Blocks[Block]); };
  DenseMap<const BasicBlock*, Charge> Potentials;
  std::vector<bool> Done(Blocks.size(), false);
  SmallVector<unsigned, 32> Pending;
  for (unsigned Root = 0; Root < Blocks.size(); ++Root) {
    if (Done[Root]) {
      continue;
    }
    Done[Root] = true;
    Potentials[Blocks[Root]] = ChargeOf(Root);
    Pending.push_back(Root);
    while (!Pending.empty()) {
      const unsigned Block = Pending.pop_back_val();
      const Charge Known = Potentials[Blocks[Block]];
      for (const ForestLink& Link : Forest[Block]) {
        if (Done[Link.Other]) {
          continue;
        }
        Done[Link.Other] = true;
        // Block -> Other adds nothing: P(Other) = P(Block) + charge(Other);
        // Other -> Block adds nothing: P(Other) = P(Block) - charge(Block).
        const Charge Step = Link.Outgoing ? ChargeOf(Link.Other) : ChargeOf(Block);
        Potentials[Blocks[Link.Other]] = {Link.Outgoing ? Known.Fuel + Step.Fuel
                                                        : Known.Fuel - Step.Fuel,
                                          Known.Signature ^ Step.Signature};
        Pending.push_back(Link.Other);
      }
    }
  }

  // A critical edge that adds a charge gets a block of its own when it is
  // taken at most a quarter as often as its source runs.
  Placement Result{std::move(Potentials), {}};
  for (const Edge& E : Edges) {
    BasicBlock* From = Blocks[E.From];
    const BasicBlock* To = Blocks[E.To];
    const Charge Added = edgeCharge(Result.Potentials.lookup(From), Charges.lookup(To),
                                    Result.Potentials.lookup(To));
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
