#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "depth/solver_schedule.h"
#include "support/command_line_words.h"

// The program: banner, usage text, and the walk over the arguments from left
// to right. Returns the exit status: 0 when nothing failed, 1 when any "ERROR"
// was printed or an archive could not be opened.
//
// threads: how many images are converted at once (see BatchRun); 0 converts
// them strictly one after the other, as the arguments read. memoryBudget:
// what the images converted at once may hold together. solverOptions: what
// the solver of every image is told.
int runCommandLine(int argc, char** argv, int32_t threads, int64_t memoryBudget = int64_t{1} << 30,
                   SolverOptions solverOptions = {});
// With one thread per usable processor.
int runCommandLine(int argc, char** argv);

// The arguments (the program's name first) with each pattern replaced by the
// paths `matching` gives for it, or kept as typed when it gives none. An
// option's value and a request for help ("/?") are no patterns.
std::vector<std::string> expandPatterns(const std::vector<CommandWord>& words,
                                        const std::function<std::vector<std::string>(const std::string&)>& matching);
