#pragma once

#include <string>

#include "app/batch_run.h"
#include "app/result_chain.h"
#include "app/settings.h"
#include "image/image_readers.h"

// One image argument of the command line: its reader, where its result goes,
// and the work that converts it and prints the rest of its line.

// The reader of an image argument, or null when its extension names none.
const ImageReader* readerOf(const char* path);

// Where an image's result goes: beside it under its name with ".tga", or
// under that name into the -outdir folder.
std::string outputPathOf(const char* path, const Settings& values);

// The work of one image argument, with the option values in force at it.
// unknownOptionBefore: the unknown option just before a path that reads as an
// integer, which the user may have meant as that option's value. replacing:
// the input of an earlier image of the run whose result this one replaces.
// role: its place in the chain of the writers of its result (see ResultChain).
// planAccess: the files it reads and writes are planned for a batch that runs
// works side by side.
BatchWork imageWork(const char* path, const Settings& values, const std::string& unknownOptionBefore,
                    const std::string& replacing, const ChainRole& role, bool planAccess);
