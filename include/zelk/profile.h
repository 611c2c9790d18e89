/*
 * zelk/profile.h - the fuel profile that a profiling plug-in exports.
 *
 * A profiling flavour of a metered plug-in (zelk_add_plugin(... PROFILE),
 * libNAME_profile.so) is compiled from the same sources with the same block
 * costs and constants as the plain one, so its calls charge the same fuel
 * and fold the same signature. It also attributes every unit it charges to
 * the function whose blocks charged it, under the call stack it ran in, and
 * exports one more symbol than the plain flavour: `__fuel_profile`.
 *
 * The profile is a call tree. Node 0 is the root, outside every function;
 * every other node is one function entered from the stack its parent stands
 * for. A node's self units are the units its function's own blocks charged
 * under that stack; the self units of all nodes add up to the units the
 * plug-in has committed to __fuel_remaining since the counters were zeroed
 * (the call's fuel used, or, when the budget ran out, the units up to and
 * including the commit that overdrew it).
 *
 * Attribution reads the shared budget, so it is exact for calls made on one
 * thread at a time; calls on several threads at once keep the tree sound but
 * mix their units. A function inlined into its caller has no node of its
 * own: its units are its caller's. A function that charges nothing (a bare
 * return) is never entered in the tree.
 *
 * Plain C: this header is compiled as C and as C++ by the tests.
 */
#ifndef ZELK_PROFILE_H
#define ZELK_PROFILE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZELK_PROFILE_VERSION 1

/* The node index that stands for "no node": the root's parent. */
#define ZELK_PROFILE_NO_NODE UINT32_MAX

/* Bounds the runtime keeps to: deeper stacks and more distinct stacks are
 * merged into the deepest node that could be kept (their units stay
 * counted, in that node; `merged_entries` counts the entries so merged). */
#define ZELK_PROFILE_MAX_NODES (UINT32_C(1) << 18)
#define ZELK_PROFILE_MAX_DEPTH 512

/* One instrumented function: its symbol (as the compiler named it: mangled
 * for C++) and its source file relative to the project root, both
 * NUL-terminated. Static data of the plug-in. */
typedef struct zelk_profile_function {
  const char* name;
  const char* source;
} zelk_profile_function;

typedef struct zelk_profile_node {
  uint32_t function; /* index into functions; ZELK_PROFILE_NO_NODE for the root */
  uint32_t parent;   /* node index, smaller than this node's; root: ZELK_PROFILE_NO_NODE */
  uint32_t depth;    /* the root is 0 */
  uint32_t reserved;
  uint64_t self_units; /* units charged by this function's blocks under this stack */
  uint64_t entries;    /* times the function was entered under this stack */
} zelk_profile_node;

typedef struct zelk_fuel_profile {
  uint64_t version; /* ZELK_PROFILE_VERSION */
  /* The plug-in's instrumented functions, [functions, functions_end). */
  const zelk_profile_function* functions;
  const zelk_profile_function* functions_end;
  /* The call tree: node_count nodes, the root first. Every node's parent
   * precedes it. Grows while the plug-in runs; read it between calls. */
  zelk_profile_node* nodes;
  uint64_t node_count;
  /* Entries merged into a shallower node (depth or node bound reached, or
   * storage for a new node refused). */
  uint64_t merged_entries;
  /* Gives the units charged on the calling thread since the runtime last
   * looked to the node on top; for a read from an exit handler, when a
   * commit inside a function (a loop's fuel check) stopped the process.
   * Between calls it does nothing. */
  void (*settle)(void);
} zelk_fuel_profile;

/* A host that wants one call's profile zeroes self_units and entries of
 * every node (and merged_entries) before the call, on the thread that will
 * make it, and reads the tree after the call returns or the process stops
 * (from an exit handler: the stop exits the process normally; call settle
 * there first). */
extern zelk_fuel_profile __fuel_profile;

#define ZELK_PROFILE_SYMBOL "__fuel_profile"

#ifdef __cplusplus
}
#endif

#endif /* ZELK_PROFILE_H */
