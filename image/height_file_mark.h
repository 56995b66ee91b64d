#pragma once

#include "support/failure_reason.h"

// Whether a height file may be written at path: nothing is there, or a
// height file this program wrote, which carries its range in the text chunk
// heightRangeKeyword before its picture. Anything else there (a user's normal
// map named *_height.png, a named pipe) stays as it is: false, with reason
// saying why. Only the chunks before the picture are read.
bool mayWriteHeightFileAt(const char* path, FailureReason* reason);

// The same for an EXR height file, which carries its range in the attribute
// exrHeightRangeAttribute (notOurHeightFile with number 1 otherwise). Only
// the header is read.
bool mayWriteExrHeightFileAt(const char* path, FailureReason* reason);

// Whether the file at path is a height file this program wrote (it carries
// the height range's text chunk): never an input.
bool isOurHeightFile(const char* path);
