/*
 * Holds the one program-wide schedule setting, which forEachRange reads on each call with work.
 */
#include "depth/solver_schedule.h"

SolverSchedule solverSchedule = SolverSchedule::parallel;
