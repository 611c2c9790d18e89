//===- NoProfileHooks.cpp - the pass without its profiling support ---------===//
//
// Links in place of ProfileHooks.cpp to build the pass without the profiling
// support at all; the build compares the plain plug-in that each pass makes.
//
//===----------------------------------------------------------------------===//
#include "ProfileHooks.h"

bool zelk::metering::addProfileHooks(llvm::Function&, llvm::StringRef) {
  return false;
}
