// Placeholder until the file reader is built.
#include "image/file_buffer.h"
bool FileBuffer::load(const char*) { release(); return false; }
void FileBuffer::release() { bytes.reset(); size = 0; }
