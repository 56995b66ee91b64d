#pragma once

// The errno value that says what a Windows error code (GetLastError) says,
// as far as errno can; EIO for the rest.
int errnoFromWindowsError(unsigned long error);

// Sets errno from GetLastError and returns false, for a failed Windows call.
bool failWithWindowsError();
