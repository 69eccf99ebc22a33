#include "data/ProgramValues.h"

// The build gives the number (the project's version), and nothing else of the program defines it.
const double kProgramVersion = QUELLAN_PROGRAM_VERSION;
