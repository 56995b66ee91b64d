// The program as it would run without any of its parallel work: the plain
// solver schedule, a thread pool of one and the arguments strictly one after
// the other, so that every step runs on the calling thread. The benchmarks measure the real program against it.
#include "app/batch_run.h"
#include "app/command_line.h"
#include "depth/solver_schedule.h"
#include "support/thread_pool.h"

int main(int argc, char** argv) {
    ThreadPool::shared().setThreadCount(1);
    SolverOptions plain;
    plain.schedule = SolverSchedule::plain;
    return runCommandLine(argc, argv, 0, BatchRun::defaultMemoryBudget, plain);
}
