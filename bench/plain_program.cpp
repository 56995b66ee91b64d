// The program as it would run without any of its parallel work: the plain
// solver schedule, a thread pool of one and the arguments strictly one after
// the other, so that every step runs on the calling thread. The benchmarks measure the real program against it.
#include "app/command_line.h"
#include "depth/solver_schedule.h"
#include "support/thread_pool.h"

int main(int argc, char** argv) {
    solverSchedule = SolverSchedule::plain;
    ThreadPool::shared().setThreadCount(1);
    return runCommandLine(argc, argv, 0);
}
