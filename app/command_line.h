#pragma once

// The program: banner, usage text, and the walk over the arguments from left
// to right. Returns the exit status: 0 when nothing failed, 1 when any "ERROR"
// was printed or an archive could not be opened.
int runCommandLine(int argc, char** argv);
