// An audit of the built plug-in's machine code: every function in .text
// commits on its exits (calls __commit_tls on every path to a return or a
// jump into another function), never returns (the fault raisers), or is a
// bare return. A build that silently skipped the metering pass fails here.
//
// The disassembly comes from llvm-objdump; x86_64 and aarch64 are read.
// Paths are followed backwards from each exit over the function's own
// branches: a path that reaches the function's entry, or two calls other
// than the commit, before it meets a commit is a missing commit. Code reached
// only through the unwinder or a jump table has no visible predecessor and
// ends a path without a verdict; an indirect jump counts as an exit (a tail
// call through a pointer) only when some path to it commits.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

enum class Arch { X86_64, AArch64 };

enum class Kind { Other, Call, Return, Jump, ConditionalJump, IndirectJump, Trap };

struct Instruction {
  uint64_t address = 0;
  std::string mnemonic;
  std::string operands;
  Kind kind = Kind::Other;
  std::optional<uint64_t> target; // of a direct call or jump
  std::string target_symbol;      // its symbol, without offset or @plt
};

struct Function {
  std::string name;
  uint64_t start = 0;
  uint64_t end = 0; // one past its last byte shown
  std::vector<Instruction> code;

  bool contains(uint64_t address) const { return address >= start && address < end; }
};

struct Disassembly {
  Arch arch = Arch::X86_64;
  std::vector<Function> functions;
};

// ---- Reading llvm-objdump's output ---------------------------------------

std::string run_command(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    ADD_FAILURE() << "cannot run " << command;
    return output;
  }
  char buffer[4096];
  size_t read = 0;
  while ((read = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    output.append(buffer, read);
  }
  EXPECT_EQ(pclose(pipe), 0) << command;
  return output;
}

Kind classify_x86(const std::string& mnemonic, const std::string& operands) {
  const bool indirect = !operands.empty() && operands[0] == '*';
  if (mnemonic == "call" || mnemonic == "callq") {
    return Kind::Call;
  }
  if (mnemonic == "ret" || mnemonic == "retq") {
    return Kind::Return;
  }
  if (mnemonic == "jmp" || mnemonic == "jmpq") {
    return indirect ? Kind::IndirectJump : Kind::Jump;
  }
  if (mnemonic[0] == 'j') {
    return Kind::ConditionalJump;
  }
  if (mnemonic == "ud2" || mnemonic == "hlt" || mnemonic == "int3") {
    return Kind::Trap;
  }
  return Kind::Other;
}

Kind classify_aarch64(const std::string& mnemonic) {
  if (mnemonic == "bl" || mnemonic.rfind("blr", 0) == 0) {
    return Kind::Call;
  }
  if (mnemonic.rfind("ret", 0) == 0) {
    return Kind::Return;
  }
  if (mnemonic == "b") {
    return Kind::Jump;
  }
  if (mnemonic.rfind("br", 0) == 0 && mnemonic != "brk") {
    return Kind::IndirectJump;
  }
  if (mnemonic.rfind("b.", 0) == 0 || mnemonic == "cbz" || mnemonic == "cbnz" ||
      mnemonic == "tbz" || mnemonic == "tbnz") {
    return Kind::ConditionalJump;
  }
  if (mnemonic == "brk" || mnemonic == "udf" || mnemonic == "hlt") {
    return Kind::Trap;
  }
  return Kind::Other;
}

std::string trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) {
    return "";
  }
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

Instruction parse_instruction(Arch arch, uint64_t address, std::string text) {
  Instruction instruction;
  instruction.address = address;
  if (arch == Arch::X86_64) {
    const size_t comment = text.find(" # ");
    if (comment != std::string::npos) {
      text.resize(comment); // rip-relative annotations are not branch targets
    }
  }
  text = trim(text);
  size_t split = text.find_first_of(" \t");
  instruction.mnemonic = text.substr(0, split);
  instruction.operands = split == std::string::npos ? "" : trim(text.substr(split));
  if (instruction.mnemonic == "notrack" || instruction.mnemonic == "bnd") {
    text = instruction.operands;
    split = text.find_first_of(" \t");
    instruction.mnemonic = text.substr(0, split);
    instruction.operands = split == std::string::npos ? "" : trim(text.substr(split));
  }
  instruction.kind = arch == Arch::X86_64 ? classify_x86(instruction.mnemonic, instruction.operands)
                                          : classify_aarch64(instruction.mnemonic);
  static const std::regex target_pattern("0x([0-9a-f]+) <([^>+@]+)[^>]*>");
  std::smatch match;
  if (instruction.kind != Kind::Other &&
      std::regex_search(instruction.operands, match, target_pattern)) {
    instruction.target = std::stoull(match[1].str(), nullptr, 16);
    instruction.target_symbol = match[2].str();
  }
  return instruction;
}

Disassembly disassemble(const std::string& library) {
  const std::string output =
      run_command(std::string(ZELK_LLVM_OBJDUMP) + " -d --no-show-raw-insn --section=.text '" +
                  library + "' 2>&1");
  Disassembly result;
  static const std::regex function_line("^([0-9a-f]+) <(.+)>:$");
  static const std::regex instruction_line("^ *([0-9a-f]+):\\s+(.*)$");
  std::istringstream lines(output);
  std::string line;
  std::smatch match;
  while (std::getline(lines, line)) {
    if (line.find("file format") != std::string::npos) {
      result.arch = line.find("aarch64") != std::string::npos ? Arch::AArch64 : Arch::X86_64;
    } else if (std::regex_match(line, match, function_line)) {
      Function function;
      function.name = match[2].str();
      function.start = std::stoull(match[1].str(), nullptr, 16);
      function.end = function.start;
      result.functions.push_back(function);
    } else if (!result.functions.empty() && std::regex_match(line, match, instruction_line)) {
      const uint64_t address = std::stoull(match[1].str(), nullptr, 16);
      Function& function = result.functions.back();
      function.code.push_back(parse_instruction(result.arch, address, match[2].str()));
      function.end = address + 1;
    }
  }
  for (size_t i = 0; i + 1 < result.functions.size(); ++i) {
    result.functions[i].end = result.functions[i + 1].start;
  }
  return result;
}

// ---- The audit ------------------------------------------------------------

std::string hex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

const char kCommit[] = "__commit_tls";

// Code that is linked in but not compiled by us, or is the metering itself.
bool is_exempt(const std::string& name) {
  static const std::set<std::string> names = {
      // the metering runtime, never instrumented
      "__commit_tls", "__commit_tls_in_loop", "__check_fuel", "__stop_out_of_fuel",
      // crt start-up and tear-down stubs
      "_init", "_fini", "_start", "deregister_tm_clones", "register_tm_clones",
      "__do_global_dtors_aux", "frame_dummy", "call_weak_fn"};
  // libgcc's outline atomics on aarch64, and the constructor that picks them
  return names.count(name) != 0 || name.rfind("__aarch64_", 0) == 0 ||
         name == "init_have_lse_atomics";
}

// Functions of other objects that never return, called through the PLT.
bool is_external_noreturn(const std::string& name) {
  static const std::set<std::string> names = {"__cxa_throw",
                                              "__cxa_rethrow",
                                              "_Unwind_Resume",
                                              "abort",
                                              "exit",
                                              "_exit",
                                              "__stack_chk_fail",
                                              "__assert_fail",
                                              "_ZSt9terminatev",
                                              "__cxa_bad_cast",
                                              "__cxa_bad_typeid",
                                              "__cxa_throw_bad_array_new_length"};
  // libstdc++'s std::__throw_* helpers
  return names.count(name) != 0 ||
         (name.rfind("_ZSt", 0) == 0 && name.find("__throw_") != std::string::npos);
}

struct Finding {
  std::string function;
  std::string problem;
};

// How many functions got each verdict, and what failed.
struct AuditResult {
  size_t commit = 0;
  size_t never_return = 0;
  size_t bare_return = 0;
  size_t exempt = 0;
  std::vector<Finding> findings;
};

bool leaves(const Function& function, const Instruction& instruction) {
  switch (instruction.kind) {
  case Kind::Return:
    return true;
  case Kind::Jump:
  case Kind::ConditionalJump:
    return instruction.target && !function.contains(*instruction.target);
  default:
    return false;
  }
}

class FunctionAudit {
public:
  FunctionAudit(const Function& function, const std::set<std::string>& noreturn)
      : function_(function), noreturn_(noreturn) {
    for (size_t i = 0; i < function.code.size(); ++i) {
      const Instruction& instruction = function.code[i];
      const bool branch =
          instruction.kind == Kind::Jump || instruction.kind == Kind::ConditionalJump;
      if (branch && instruction.target && function.contains(*instruction.target)) {
        branches_into_[*instruction.target].push_back(i);
      }
    }
  }

  // Whether every path to the exit at `index` passes a commit; the reason
  // when not. One call may stand between the commit and the exit: a call in
  // tail position is committed before, so that it can become a jump, and
  // the code generator does not always make it one (an sret caller, say).
  std::optional<std::string> missing_commit(size_t index) const {
    struct Step {
      size_t at;
      bool call_passed;
    };
    if (index == 0) {
      return std::string("the function's first instruction leaves it, without ") + kCommit;
    }
    std::vector<Step> pending;
    for (size_t predecessor : predecessors(index)) {
      pending.push_back({predecessor, false});
    }
    std::set<std::pair<size_t, bool>> seen;
    while (!pending.empty()) {
      const Step step = pending.back();
      pending.pop_back();
      if (!seen.insert({step.at, step.call_passed}).second) {
        continue;
      }
      const Instruction& instruction = function_.code[step.at];
      bool call_passed = step.call_passed;
      if (instruction.kind == Kind::Call) {
        if (instruction.target_symbol == kCommit) {
          continue;
        }
        if (call_passed) {
          return "a path from the call at " + hex(instruction.address) + " (" +
                 (instruction.target_symbol.empty() ? instruction.operands
                                                    : instruction.target_symbol) +
                 ") reaches it with no " + kCommit + " in between";
        }
        call_passed = true;
      }
      if (step.at == 0) {
        return std::string("a path from the function's entry reaches it without ") + kCommit;
      }
      for (size_t predecessor : predecessors(step.at)) {
        pending.push_back({predecessor, call_passed});
      }
    }
    return std::nullopt;
  }

private:
  bool falls_through(const Instruction& instruction) const {
    switch (instruction.kind) {
    case Kind::Return:
    case Kind::Jump:
    case Kind::IndirectJump:
    case Kind::Trap:
      return false;
    case Kind::Call:
      return noreturn_.count(instruction.target_symbol) == 0;
    default:
      return true;
    }
  }

  std::vector<size_t> predecessors(size_t index) const {
    std::vector<size_t> result;
    if (index > 0 && falls_through(function_.code[index - 1])) {
      result.push_back(index - 1);
    }
    const auto branches = branches_into_.find(function_.code[index].address);
    if (branches != branches_into_.end()) {
      result.insert(result.end(), branches->second.begin(), branches->second.end());
    }
    return result;
  }

  const Function& function_;
  const std::set<std::string>& noreturn_;
  std::map<uint64_t, std::vector<size_t>> branches_into_;
};

AuditResult audit(const Disassembly& disassembly) {
  // Functions with no way out at all never return; neither do the external
  // ones named above. A call to one of them does not fall through.
  std::set<std::string> noreturn;
  for (const Function& function : disassembly.functions) {
    bool exits = false;
    for (const Instruction& instruction : function.code) {
      exits = exits || leaves(function, instruction) || instruction.kind == Kind::IndirectJump;
    }
    if (!exits) {
      noreturn.insert(function.name);
    }
  }
  for (const Function& function : disassembly.functions) {
    for (const Instruction& instruction : function.code) {
      if (instruction.kind == Kind::Call && is_external_noreturn(instruction.target_symbol)) {
        noreturn.insert(instruction.target_symbol);
      }
    }
  }

  AuditResult result;
  for (const Function& function : disassembly.functions) {
    if (is_exempt(function.name)) {
      ++result.exempt;
      continue;
    }
    if (noreturn.count(function.name) != 0) {
      ++result.never_return;
      continue;
    }
    bool straight_line = true;
    for (const Instruction& instruction : function.code) {
      straight_line =
          straight_line && (instruction.kind == Kind::Other || instruction.kind == Kind::Return);
    }
    if (straight_line) {
      ++result.bare_return; // no call: nothing charged, nothing to commit
      continue;
    }
    const FunctionAudit paths(function, noreturn);
    bool committed = true;
    for (size_t i = 0; i < function.code.size(); ++i) {
      const Instruction& instruction = function.code[i];
      if (!leaves(function, instruction)) {
        continue; // an indirect jump without a commit is taken for a jump table
      }
      if (const auto problem = paths.missing_commit(i)) {
        result.findings.push_back({function.name, "exit " + instruction.mnemonic + " at " +
                                                      hex(instruction.address) + ": " + *problem});
        committed = false;
      }
    }
    if (committed) {
      ++result.commit;
    }
  }
  return result;
}

std::string describe(const std::vector<Finding>& findings) {
  std::ostringstream out;
  for (const Finding& finding : findings) {
    out << "  " << finding.function << ": " << finding.problem << "\n";
  }
  return out.str();
}

// ---- Tests ----------------------------------------------------------------

TEST(MeteringAudit, EveryFunctionOfTheProductCommitsOnItsExits) {
  const Disassembly disassembly = disassemble(ZELK_METERED_PLUGIN_PATH);
  ASSERT_FALSE(disassembly.functions.empty()) << "no .text in " << ZELK_METERED_PLUGIN_PATH;
  const AuditResult result = audit(disassembly);
  EXPECT_TRUE(result.findings.empty()) << result.findings.size() << " exits without a commit:\n"
                                       << describe(result.findings);
  // The exported functions do work: they must be among the committing ones.
  EXPECT_GT(result.commit, 2u);
  std::cout << "functions: " << result.commit << " commit, " << result.never_return
            << " never return, " << result.bare_return << " bare, " << result.exempt << " exempt\n";
}

// The audit itself must see a build without the pass: the unmetered copy of
// the same sources fails it, both exported functions among the rest.
TEST(MeteringAudit, RejectsTheUnmeteredBuild) {
  const AuditResult result = audit(disassemble(ZELK_UNMETERED_PLUGIN_PATH));
  std::set<std::string> flagged;
  for (const Finding& finding : result.findings) {
    flagged.insert(finding.function);
  }
  EXPECT_EQ(flagged.count("entry_point"), 1u) << describe(result.findings);
  EXPECT_EQ(flagged.count("help"), 1u) << describe(result.findings);
  EXPECT_GT(flagged.size(), result.commit) << "most functions exit without a commit";
}

} // namespace
