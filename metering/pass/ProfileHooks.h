//===- ProfileHooks.h - the profiling flavour's hooks ---------------------===//
//
// With -zelk-profile, every function the metering pass instruments also
// tells the profiling runtime (metering/runtime/profile_runtime.h) where it
// starts, where it ends and where an exception lands in it, so that each
// unit charged can be given to the function and the stack it ran under:
//
//   entry:        %token = call i64 @__profile_enter(ptr @descriptor)
//   landing pad:  call void @__profile_landed(i64 %token)
//   before each commit at an exit:  call void @__profile_exit(i64 %token)
//
// The descriptor, { name, source path }, goes into a section whose bounds
// the linker defines, which makes the flavour's table of function names.
// The hooks are added after the charges are planned and placed, so costs,
// constants and every charge are those of the plain build.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "llvm/ADT/StringRef.h"
#include "llvm/IR/Function.h"

namespace zelk::metering {

// Adds the hooks to `F`, which the pass has just instrumented, when this
// compile profiles; `SourcePath` is the file named in F's descriptor.
// Returns whether `F` changed.
bool addProfileHooks(llvm::Function& F, llvm::StringRef SourcePath);

} // namespace zelk::metering
