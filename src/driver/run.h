// The comparison run: from the command line to the exit status.
#pragma once

#include <string>

// The whole program: banner, argument check, data directory, dictionary,
// then the comparison. Returns the exit status: 1 after a complete run,
// 0 after a usage error or a failed fit.
int QuorelMain(int argc, char** argv);

// The comparison itself, with the dictionary already loaded: reads both
// structures, aligns, reports, fits, writes outPath. Returns the exit
// status. Leaves the number format of standard output as it found it.
int RunComparison(const std::string& targetPath, const std::string& referencePath, const std::string& outPath,
                  bool optionM);
