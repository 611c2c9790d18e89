/*
 * zelk/plugin.h - the C ABI between a host process and a zelk solver plug-in.
 *
 * A host loads a plug-in at run time (dlopen), sets the metering globals,
 * calls entry_point once per challenge, and reads the globals afterwards.
 * Every word is little-endian and 64 bits wide; pointers are 64-bit.
 * Plain C: this header is compiled as C and as C++ by the tests.
 */
#ifndef ZELK_PLUGIN_H
#define ZELK_PLUGIN_H

#include <stddef.h>
#include <stdint.h>

/* The version of this ABI: raised whenever a record layout, the callback
 * table, the exported symbols or the meaning of a global changes, so a
 * plug-in and a host can tell whether they were built for each other
 * (`zelk --version` prints the one it calls). */
#define ZELK_PLUGIN_ABI_VERSION 1

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Growable arrays ----------------------------------------------------
 * { capacity, data, length }. `data` is never null; with capacity 0 it is a
 * placeholder that must not be read. Capacity and length count elements. */

/* One clause: a disjunction of signed 32-bit literals. */
typedef struct zelk_clause {
  uint64_t capacity;
  int32_t* data;
  uint64_t length;
} zelk_clause;

/* The formula: a conjunction of clauses. */
typedef struct zelk_clause_list {
  uint64_t capacity;
  zelk_clause* data;
  uint64_t length;
} zelk_clause_list;

/* One truth value per variable, 0 (false) or 1 (true). */
typedef struct zelk_assignment {
  uint64_t capacity;
  uint8_t* data;
  uint64_t length;
} zelk_assignment;

/* ---- Records ------------------------------------------------------------ */

/* One satisfiability challenge (64 bytes). Owned by the host; the plug-in
 * only reads it, and only during the entry_point call. Literals are nonzero;
 * their magnitude is a variable number from 1 to num_variables. */
typedef struct zelk_challenge {
  zelk_clause_list clauses;
  uint8_t seed[32]; /* the solver keys its stream from bytes 0-7 (LE) */
  uint64_t num_variables;
} zelk_challenge;

/* An assignment reported through save_solution (24 bytes). Lent to the
 * callback for the duration of the call only: copy it to keep it.
 * Element i is the value of variable i + 1. */
typedef struct zelk_solution {
  zelk_assignment assignment;
} zelk_solution;

/* The optional hyperparameter text (24 bytes). Capacity ZELK_NO_TEXT means
 * "no text". Otherwise the buffer was obtained with malloc and its ownership
 * passes to the plug-in with the call (capacity 0: nothing to free). The text
 * is UTF-8 JSON, bounded by `length`, with no terminating zero. The record
 * itself stays the host's. */
typedef struct zelk_optional_text {
  uint64_t capacity;
  uint8_t* data;
  uint64_t length;
} zelk_optional_text;

#define ZELK_NO_TEXT (UINT64_C(1) << 63)

/* ---- Error values -------------------------------------------------------
 * 0 is success; otherwise a pointer to an error object whose first word
 * points to its operations table. Whoever receives a nonzero value owns it
 * and must release it through its own table. */
typedef uint64_t zelk_error_value;

typedef struct zelk_error_ops {
  /* Releases the error object; the value must not be used afterwards. */
  void (*release)(void* error);
  /* Stores a pointer to the UTF-8 message (not NUL-terminated, valid until
   * release) in *text and returns its length in bytes. */
  size_t (*message)(const void* error, const uint8_t** text);
} zelk_error_ops;

typedef struct zelk_error_object {
  const zelk_error_ops* ops;
  /* the maker's own fields follow */
} zelk_error_object;

/* ---- The save_solution callback -----------------------------------------
 * A context pointer (passed back unchanged, never read by the plug-in) and
 * a table of words; the word at byte offset 40 is the call operation. The
 * plug-in calls it on the thread that called entry_point. */
typedef zelk_error_value (*zelk_save_solution_fn)(void* context, const zelk_solution* solution);

#define ZELK_SAVE_SOLUTION_SLOT 5 /* word index: byte offset 40 */
#define ZELK_CALLBACK_TABLE_WORDS 6

/* ---- Exported functions --------------------------------------------------
 * Plug-ins are compiled with hidden visibility; these declarations give a
 * plug-in's definitions of the two functions default visibility, so the
 * version script can export them. */
#if defined(__GNUC__) || defined(__clang__)
#define ZELK_PLUGIN_EXPORT __attribute__((visibility("default")))
#else
#define ZELK_PLUGIN_EXPORT
#endif

/* Solves one challenge, reporting assignments through table[5]. Returns 0 or
 * an error value owned by the caller. Takes ownership of the hyperparameter
 * text buffer. May be called from several threads at once. */
ZELK_PLUGIN_EXPORT zelk_error_value entry_point(const zelk_challenge* challenge, void* context,
                                                const void* const* table,
                                                zelk_optional_text* hyperparameters);
typedef zelk_error_value (*zelk_entry_point_fn)(const zelk_challenge*, void*, const void* const*,
                                                zelk_optional_text*);

/* Prints the solver's help text to standard output. */
ZELK_PLUGIN_EXPORT void help(void);
typedef void (*zelk_help_fn)(void);

/* ---- Exported metering globals ------------------------------------------
 * Shared by all threads, updated with relaxed atomics. The plug-in never
 * resets them; a host that wants per-call values sets or records them
 * around the call. A call that overdraws the budget prints
 * "\nRuntime signature: %lu\n" and ends the process with status 87. */
#define ZELK_OUT_OF_FUEL_STATUS 87
/* What that line says before the signature's decimal digits. */
#define ZELK_SIGNATURE_PREFIX "Runtime signature: "

extern int64_t __fuel_remaining;      /* 10000 at load */
extern uint64_t __runtime_signature;  /* a fixed nonzero constant at load */
extern uint64_t __total_memory_usage; /* bytes requested, 0 at load */
extern int64_t __curr_memory_usage;   /* bytes held, 0 at load */
extern int64_t __max_memory_usage;    /* peak of held bytes before a request */

/* ---- Layout checks ------------------------------------------------------- */
#ifdef __cplusplus
#define ZELK_STATIC_ASSERT static_assert
#else
#define ZELK_STATIC_ASSERT _Static_assert
#endif
ZELK_STATIC_ASSERT(sizeof(void*) == 8, "zelk plug-ins are 64-bit");
ZELK_STATIC_ASSERT(sizeof(zelk_clause) == 24, "clause record is 24 bytes");
ZELK_STATIC_ASSERT(sizeof(zelk_challenge) == 64, "Challenge is 64 bytes");
ZELK_STATIC_ASSERT(offsetof(zelk_challenge, clauses) == 0, "clauses at offset 0");
ZELK_STATIC_ASSERT(offsetof(zelk_challenge, seed) == 24, "seed at offset 24");
ZELK_STATIC_ASSERT(offsetof(zelk_challenge, num_variables) == 56, "num_variables at offset 56");
ZELK_STATIC_ASSERT(sizeof(zelk_solution) == 24, "Solution is 24 bytes");
ZELK_STATIC_ASSERT(offsetof(zelk_assignment, data) == 8, "data pointer is the second word");
ZELK_STATIC_ASSERT(offsetof(zelk_assignment, length) == 16, "length is the third word");
ZELK_STATIC_ASSERT(sizeof(zelk_optional_text) == 24, "optional text is 24 bytes");
ZELK_STATIC_ASSERT(offsetof(zelk_optional_text, length) == 16, "text length is the third word");
ZELK_STATIC_ASSERT(ZELK_SAVE_SOLUTION_SLOT * 8 == 40, "call operation at byte offset 40");
#undef ZELK_STATIC_ASSERT

#ifdef __cplusplus
}
#endif

#endif /* ZELK_PLUGIN_H */
