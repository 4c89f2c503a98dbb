#pragma once

#include <QString>

// Parts of the program that bring large libraries of their own (the credential store's, the
// session bus) live in modules beside it, loaded the first time they are needed: a start
// pays for none of them.

// A function of the module name ("tallowmere-keychain"), looked for in the modules/ folder beside
// the program; null, with the reason in error, where it cannot be had. A module once loaded
// stays, and is asked for only once.
QFunctionPointer resolveProgramModule(const QString &name, const char *symbol,
                                      QString *error = nullptr);

// Where modules are looked for first: for test programs, which run from a folder of their own.
void setProgramModuleDirectory(const QString &directory);
