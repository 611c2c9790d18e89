//===- ChargePlacement.h - where a function's block charges are added -----===//
//
// Fuel is a sum and the signature an exclusive or: both are group
// operations, so the charges need not be added where their blocks run, as
// long as every flush sees the exact totals of the blocks run since the
// previous one. Each block B gets a build-time potential P(B); the pending
// value R a function carries then stands for R + P(B) in B, and the edge
// U -> V must add
//
//   fuel:      P(U) + cost(V) - P(V)
//   signature: P(U) ^ constant(V) ^ P(V)
//
// which is zero on the edges of a spanning forest: there, nothing is added.
// The forest is chosen dearest edge first, by estimated frequency, a
// critical edge (which needs a block of its own for a charge) weighing a
// little more, so the hot paths carry no update; each cycle keeps one edge that
// adds the cycle's total. A latch with a way out adds its turn in place and
// counts as two nodes, so the way out can join the forest and carry nothing.
// Edges leaving a block that flushes need no tree edge: the value after a
// flush is a constant.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/SmallPtrSet.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/IR/BasicBlock.h"
#include "llvm/IR/Function.h"

#include <cstdint>

namespace zelk::metering {

// One amount in each of the two groups: fuel units, signature bits.
struct Charge {
  uint64_t Fuel = 0;
  uint64_t Signature = 0;

  bool isZero() const { return Fuel == 0 && Signature == 0; }
};

// What block `To` adds on entry, seen through the potentials.
inline Charge edgeCharge(const Charge& FromPotential, const Charge& ToCharge,
                         const Charge& ToPotential) {
  return {FromPotential.Fuel + ToCharge.Fuel - ToPotential.Fuel,
          FromPotential.Signature ^ ToCharge.Signature ^ ToPotential.Signature};
}

// Where a function's charges go: the potential of every block reachable
// from the entry, and the critical edges that are worth a block of their own
// for the charge they add (taken at most a quarter as often as their source;
// the others add it at the end of the source, on every path out of it).
struct Placement {
  llvm::DenseMap<const llvm::BasicBlock*, Charge> Potentials;
  llvm::SmallVector<std::pair<llvm::BasicBlock*, unsigned>, 8> EdgesToSplit; // successor numbers
};

// The placement for `F`, given each block's own charge (absent: none) and
// the blocks that flush. Deterministic: the same function always gets the
// same placement.
Placement placeCharges(llvm::Function& F,
                       const llvm::DenseMap<const llvm::BasicBlock*, Charge>& Charges,
                       const llvm::SmallPtrSetImpl<const llvm::BasicBlock*>& Flushing);

// The plain placement, every block's charge added as it is entered (all
// potentials zero, no new blocks): what the tests compare the other with.
Placement placeChargesInBlocks(llvm::Function& F);

} // namespace zelk::metering
