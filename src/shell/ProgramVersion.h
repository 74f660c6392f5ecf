#pragma once

#include <QString>

// The program's version as the windows and logs show it: major, minor and release number joined by
// points ("0.1.0"), the first three numbers of the build's version.
QString ProgramVersionText();
