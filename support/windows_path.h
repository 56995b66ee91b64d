#pragma once

#include <string>

// The program's path texts (in the process's code page, UTF-8) as the wide
// Windows calls take them. A path whose absolute form is too long for the
// plain form (from 248 characters on, where folders stop being made), also a
// short relative one in a deep current folder, is made absolute and given the
// "\\?\" form ("\\?\UNC\" for a server's share), which needs no registry
// setting to reach past 260 characters; the rest stays as typed, so that
// short paths mean exactly what they meant. In a path given in the "\\?\"
// form, "/" is turned into "\\", the one separator that form takes.
std::wstring widePath(const char* path);

// A name from a wide call in the process's code page; empty when it has no
// form there.
std::string narrowText(const wchar_t* text);
