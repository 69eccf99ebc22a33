#include "data/ProgramValues.h"

// The build gives the number: the project's version, or that of a newer program a test builds
// (cmake/ProgramVersion.cmake).
const double kProgramVersion = QUELLAN_PROGRAM_VERSION;
